/*
 * Turns a textual condition into a tree of shared nodes, builds such trees directly from code, and
 * evaluates them against a managed object, a nested map or any key path reader. A format is first
 * cut into tokens, which also consumes the arguments, then parsed by recursive descent into And,
 * Or, Not and Comparison nodes. Comparisons against a constant list of texts get a hash set
 * prepared while the node is built, and evaluation consults it before the general value
 * comparison. A predicate without a root is a missing condition and matches everything, while a
 * format that cannot be parsed becomes a False node marked invalid. Combined predicates share
 * their operands' nodes, so a node must not change once it is in a tree.
 */
#include "Predicate.h"

#include "ManagedObject.h"
#include "Url.h"
#include "ValueComparison.h"

using Node = Predicate::Node;
using NodePtr = Predicate::NodePtr;

// The variant holds a bare pointer and does not own the object, which must stay alive as long as
// the predicate is evaluated or described. A null object becomes an invalid variant, the same
// value that the word NIL gives. The const is cast away so that the value is stored under the
// plain ManagedObject* type.
PredicateArgument::PredicateArgument(const ManagedObject* object)
    : m_value(object ? QVariant::fromValue(const_cast<ManagedObject*>(object)) : QVariant()) {}

namespace {
// Declared ahead because the parser calls it on the comparisons it builds.
void prepareMembership(Predicate::Node* node);

// ---- reading the format ----

struct Token {
    // Arg is a value placeholder and KeyArg a key path placeholder (%K). End closes the token
    // list, so the parser can look ahead without testing for the end of the list.
    enum Type {
        End,
        Word,
        String,
        Number,
        Operator,
        LParen,
        RParen,
        LBrace,
        RBrace,
        Comma,
        Arg,
        KeyArg,
        Options
    };
    Type type = End;
    QString text;
    // Has three uses: the value of a Number, the argument taken by Arg or KeyArg, and on a Word a
    // mark that it was escaped with '#'. A Word with no value here may act as a keyword.
    QVariant number;
};

// Serves a single parse: the tokens, the position and the first error stay in the members and are
// not reset. Precedence follows from the call chain parseOr, parseAnd, parseNot, parsePrimary, so
// "a == 1 OR b == 2 AND c == 3" groups the last two comparisons first.
class Parser {
public:
    Parser(const QString& format, const QList<PredicateArgument>& args) : m_format(format), m_args(args) {}

    // Returns null on failure and writes the reason to error when one is given; on success error
    // is left untouched.
    NodePtr parse(QString* error) {
        if (!tokenize()) {
            if (error)
                *error = m_error;
            return nullptr;
        }
        NodePtr node = parseOr();
        // parseOr stops at the first token it cannot use, so anything left over, such as a second
        // comparison without AND, has to be turned into an error here.
        if (node && peek().type != Token::End)
            fail(QStringLiteral("unexpected '%1'").arg(peek().text));
        // The message decides rather than the node, because leftover tokens are reported while a
        // complete node already exists.
        if (!m_error.isEmpty()) {
            if (error)
                *error = m_error;
            return nullptr;
        }
        return node;
    }

private:
    // Dots, '@' and '$' belong to a word, so a whole key path such as "author.name" arrives as one
    // token.
    bool isWordChar(QChar c) const {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('.') ||
               c == QLatin1Char('@') || c == QLatin1Char('$');
    }

    // Cuts the format into tokens and binds the arguments in the order of their placeholders. The
    // branch order matters: quotes come first, so a "%@" inside a string is plain text and takes
    // no argument, and digits come before words, since isWordChar accepts digits too.
    bool tokenize() {
        const QString& f = m_format;
        int i = 0;
        while (i < f.size()) {
            const QChar c = f.at(i);
            if (c.isSpace()) {
                ++i;
                continue;
            }
            Token t;
            // A string ends at the same kind of quote that opened it, so the other kind may appear
            // inside unescaped.
            if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                QString s;
                ++i;
                bool closed = false;
                while (i < f.size()) {
                    const QChar d = f.at(i++);
                    if (d == c) {
                        closed = true;
                        break;
                    }
                    // Backslash n and t give a newline and a tab; before any other character the
                    // backslash is dropped and the character kept. A pattern for MATCHES therefore
                    // needs doubled backslashes: '\d+' reaches the comparison as "d+", while
                    // '\\d+' reaches it as "\d+".
                    if (d == QLatin1Char('\\') && i < f.size()) {
                        const QChar e = f.at(i++);
                        s += e == QLatin1Char('n') ? QChar(QLatin1Char('\n'))
                                                   : (e == QLatin1Char('t') ? QChar(QLatin1Char('\t')) : e);
                    } else {
                        s += d;
                    }
                }
                if (!closed)
                    return fail(QStringLiteral("unterminated string"));
                t.type = Token::String;
                t.text = s;
            } else if (c == QLatin1Char('%')) {
                int j = i + 1;
                // Length modifiers are skipped, so "%lld" and "%d" mean the same.
                while (j < f.size() && (f.at(j) == QLatin1Char('l') || f.at(j) == QLatin1Char('q')))
                    ++j;
                if (j >= f.size())
                    return fail(QStringLiteral("incomplete format specifier"));
                const QChar spec = f.at(j);
                if (spec == QLatin1Char('K'))
                    t.type = Token::KeyArg;
                else if (QStringLiteral("@difuxs").contains(spec))
                    t.type = Token::Arg;
                else
                    return fail(QStringLiteral("unknown format specifier %%1").arg(spec));
                if (m_nextArg >= m_args.size())
                    return fail(QStringLiteral("too few arguments for the format"));
                // The argument travels as a value and is never read as format text, so quotes or
                // operators inside it cannot change the structure of the condition.
                t.number = m_args.at(m_nextArg++).value();
                t.text = f.mid(i, j + 1 - i);
                i = j + 1;
            } else if (c.isDigit() || ((c == QLatin1Char('-') || c == QLatin1Char('+')) && i + 1 < f.size() &&
                                       f.at(i + 1).isDigit() && lastAllowsNumber())) {
                int j = i + 1;
                bool real = false;
                while (j < f.size() && (f.at(j).isDigit() || f.at(j) == QLatin1Char('.') ||
                                        f.at(j) == QLatin1Char('e') || f.at(j) == QLatin1Char('E'))) {
                    // A dot or an exponent letter makes the value a double; otherwise it is a
                    // 64-bit integer. So 12 becomes a qlonglong and 1.5 a double, and an integer
                    // too large for 64 bits is refused as a bad number rather than rounded.
                    if (!f.at(j).isDigit())
                        real = true;
                    ++j;
                }
                const QString text = f.mid(i, j - i);
                bool ok = false;
                if (real) {
                    t.number = text.toDouble(&ok);
                } else {
                    t.number = text.toLongLong(&ok);
                }
                if (!ok)
                    return fail(QStringLiteral("bad number %1").arg(text));
                t.type = Token::Number;
                t.text = text;
                i = j;
            } else if (c == QLatin1Char('(')) {
                t.type = Token::LParen;
                ++i;
            } else if (c == QLatin1Char(')')) {
                t.type = Token::RParen;
                ++i;
            } else if (c == QLatin1Char('{')) {
                t.type = Token::LBrace;
                ++i;
            } else if (c == QLatin1Char('}')) {
                t.type = Token::RBrace;
                ++i;
            } else if (c == QLatin1Char(',')) {
                t.type = Token::Comma;
                ++i;
            } else if (c == QLatin1Char('[')) {
                const int end = f.indexOf(QLatin1Char(']'), i);
                if (end < 0)
                    return fail(QStringLiteral("unterminated options"));
                t.type = Token::Options;
                // Lowercased here, so the option letters in [CD] and [cd] count the same.
                t.text = f.mid(i + 1, end - i - 1).toLower();
                i = end + 1;
            } else if (c == QLatin1Char('#') || isWordChar(c)) {
                int j = c == QLatin1Char('#') ? i + 1 : i;
                const int start = j;
                while (j < f.size() && isWordChar(f.at(j)))
                    ++j;
                t.type = Token::Word;
                t.text = f.mid(start, j - start);
                // The '#' is left out of the text, so "#yes" names the key path "yes" instead of
                // the value true.
                if (c == QLatin1Char('#'))
                    t.number = true; // escaped: never a keyword
                i = j;
            } else {
                // Two-character operators must stand before their one-character prefixes, because
                // the first match wins: with "<" ahead of "<=", the text "<=" would split into "<"
                // and "=".
                static const char* const ops[] = {"==", "!=", "<>", "<=", "=<", ">=", "=>",
                                                  "&&", "||", "=",  "<",  ">",  "!"};
                bool matched = false;
                for (const char* op : ops) {
                    const QLatin1String s(op);
                    if (QStringView(f).mid(i).startsWith(s)) {
                        t.type = Token::Operator;
                        t.text = s;
                        i += int(s.size());
                        matched = true;
                        break;
                    }
                }
                if (!matched)
                    return fail(QStringLiteral("unexpected character '%1'").arg(c));
            }
            m_tokens << t;
        }
        // Too many arguments is an error just as too few is, which catches a format and an
        // argument list that have drifted apart.
        if (m_nextArg != m_args.size())
            return fail(QStringLiteral("more arguments than the format uses"));
        // The parser depends on this closing End token: peek and take index the list without
        // checking whether it is empty.
        m_tokens << Token();
        return true;
    }

    // Tells whether a '+' or '-' may be the sign of a number, judged by the token before it. The
    // start of the format, an operator, an opening bracket, a comma, options and an unescaped word
    // allow it.
    bool lastAllowsNumber() const {
        if (m_tokens.isEmpty())
            return true;
        const Token::Type t = m_tokens.last().type;
        return t == Token::Operator || t == Token::LParen || t == Token::LBrace || t == Token::Comma ||
               t == Token::Options || (t == Token::Word && isKeyword(m_tokens.last()));
    }

    // Keeps only the first message, the one closest to the cause, since callers further up may
    // fail as a consequence. Returning false lets a bool function report and leave in one
    // statement.
    bool fail(const QString& message) {
        if (m_error.isEmpty())
            m_error = message;
        return false;
    }

    // Past the end both functions keep giving the End token, so the position may run beyond the
    // list without harm.
    const Token& peek() const { return m_tokens.at(std::min<qsizetype>(m_pos, m_tokens.size() - 1)); }
    Token take() { return m_tokens.at(std::min<qsizetype>(m_pos++, m_tokens.size() - 1)); }

    // True for any unescaped word, not just the reserved ones; the callers compare the text
    // afterwards. A word with no reserved meaning at its place is read as a key path.
    static bool isKeyword(const Token& t) { return t.type == Token::Word && !t.number.isValid(); }
    bool peekWord(const char* word) const {
        return isKeyword(peek()) && peek().text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
    }
    bool peekOperator(const char* op) const {
        return peek().type == Token::Operator && peek().text == QLatin1String(op);
    }

    NodePtr makeBinary(Node::Kind kind, NodePtr a, NodePtr b) {
        auto node = std::make_shared<Node>();
        node->kind = kind;
        node->children = {a, b};
        return node;
    }

    // Chains are grouped to the left: "a OR b OR c" becomes Or(Or(a, b), c). A null result means
    // that the error is already recorded, so it is just passed up.
    NodePtr parseOr() {
        NodePtr left = parseAnd();
        while (left && (peekWord("OR") || peekOperator("||"))) {
            take();
            NodePtr right = parseAnd();
            if (!right)
                return nullptr;
            left = makeBinary(Node::Or, left, right);
        }
        return left;
    }

    NodePtr parseAnd() {
        NodePtr left = parseNot();
        while (left && (peekWord("AND") || peekOperator("&&"))) {
            take();
            NodePtr right = parseNot();
            if (!right)
                return nullptr;
            left = makeBinary(Node::And, left, right);
        }
        return left;
    }

    // Calls itself for its operand, so "NOT NOT x" works, and NOT binds tighter than AND: "NOT a
    // == 1 AND b == 2" negates only the first comparison.
    NodePtr parseNot() {
        if (peekWord("NOT") || peekOperator("!")) {
            take();
            NodePtr inner = parseNot();
            if (!inner)
                return nullptr;
            auto node = std::make_shared<Node>();
            node->kind = Node::Not;
            node->children = {inner};
            return node;
        }
        return parsePrimary();
    }

    // A parenthesis here groups a whole condition, so an operand of a comparison cannot be put in
    // parentheses.
    NodePtr parsePrimary() {
        if (peek().type == Token::LParen) {
            take();
            NodePtr inner = parseOr();
            if (!inner)
                return nullptr;
            if (take().type != Token::RParen) {
                fail(QStringLiteral("missing ')'"));
                return nullptr;
            }
            return inner;
        }
        if (peekWord("TRUEPREDICATE") || peekWord("FALSEPREDICATE")) {
            auto node = std::make_shared<Node>();
            node->kind = peekWord("TRUEPREDICATE") ? Node::True : Node::False;
            take();
            return node;
        }
        return parseComparison();
    }

    // Reads one side of a comparison or one element of a list. It consumes its token even when it
    // fails, which is harmless because a failure ends the whole parse.
    bool parseExpression(Predicate::Expression* out) {
        const Token t = take();
        switch (t.type) {
        case Token::Word:
            if (isKeyword(t)) {
                const QString w = t.text.toUpper();
                if (w == QLatin1String("NIL") || w == QLatin1String("NULL")) {
                    out->kind = Predicate::Expression::Constant;
                    out->value = QVariant();
                    return true;
                }
                if (w == QLatin1String("YES") || w == QLatin1String("TRUE")) {
                    out->kind = Predicate::Expression::Constant;
                    out->value = true;
                    return true;
                }
                if (w == QLatin1String("NO") || w == QLatin1String("FALSE")) {
                    out->kind = Predicate::Expression::Constant;
                    out->value = false;
                    return true;
                }
            }
            out->kind = Predicate::Expression::KeyPath;
            out->keyPath = t.text;
            return true;
        case Token::KeyArg:
            out->kind = Predicate::Expression::KeyPath;
            // An argument that gives no text, such as null, would leave a path naming nothing, so
            // it is refused.
            out->keyPath = t.number.toString();
            if (out->keyPath.isEmpty())
                return fail(QStringLiteral("%K needs a key path"));
            return true;
        case Token::Arg:
        case Token::Number:
            out->kind = Predicate::Expression::Constant;
            out->value = t.number;
            return true;
        case Token::String:
            out->kind = Predicate::Expression::Constant;
            out->value = t.text;
            return true;
        // The braces may be empty, and lists may be nested because a list is itself a constant.
        // Key paths are refused as elements, since the list becomes one fixed value at parse time.
        // A comma must be followed by another element, so "{1,}" fails.
        case Token::LBrace: {
            QVariantList list;
            if (peek().type != Token::RBrace) {
                for (;;) {
                    Predicate::Expression element;
                    if (!parseExpression(&element))
                        return false;
                    if (element.kind != Predicate::Expression::Constant)
                        return fail(QStringLiteral("a list holds only values"));
                    list << element.value;
                    if (peek().type == Token::Comma) {
                        take();
                        continue;
                    }
                    break;
                }
            }
            if (take().type != Token::RBrace)
                return fail(QStringLiteral("missing '}'"));
            out->kind = Predicate::Expression::Constant;
            out->value = list;
            return true;
        }
        default:
            return fail(QStringLiteral("expected a key path or a value"));
        }
    }

    // Reads an optional modifier, the left side, the operator with its options and the right side,
    // in that order. The words ANY, ALL and NONE at the start are taken as modifiers, so a key
    // path of that name needs the '#' escape.
    NodePtr parseComparison() {
        auto node = std::make_shared<Node>();
        node->kind = Node::Comparison;
        if (peekWord("ANY") || peekWord("SOME")) {
            take();
            node->modifier = Predicate::Modifier::Any;
        } else if (peekWord("ALL")) {
            take();
            node->modifier = Predicate::Modifier::All;
        } else if (peekWord("NONE")) {
            take();
            node->modifier = Predicate::Modifier::None;
        }
        if (!parseExpression(&node->lhs))
            return nullptr;
        const Token op = take();
        using Op = Predicate::Operator;
        if (op.type == Token::Operator) {
            const QString& s = op.text;
            if (s == QLatin1String("==") || s == QLatin1String("="))
                node->op = Op::Equal;
            else if (s == QLatin1String("!=") || s == QLatin1String("<>"))
                node->op = Op::NotEqual;
            else if (s == QLatin1String("<"))
                node->op = Op::Less;
            else if (s == QLatin1String("<=") || s == QLatin1String("=<"))
                node->op = Op::LessOrEqual;
            else if (s == QLatin1String(">"))
                node->op = Op::Greater;
            else if (s == QLatin1String(">=") || s == QLatin1String("=>"))
                node->op = Op::GreaterOrEqual;
            else {
                // Reached by "&&", "||" and "!", which are operator tokens but do not compare two
                // values.
                fail(QStringLiteral("unexpected operator %1").arg(s));
                return nullptr;
            }
        } else if (isKeyword(op)) {
            const QString w = op.text.toUpper();
            if (w == QLatin1String("BEGINSWITH"))
                node->op = Op::BeginsWith;
            else if (w == QLatin1String("ENDSWITH"))
                node->op = Op::EndsWith;
            else if (w == QLatin1String("CONTAINS"))
                node->op = Op::Contains;
            else if (w == QLatin1String("LIKE"))
                node->op = Op::Like;
            else if (w == QLatin1String("MATCHES"))
                node->op = Op::Matches;
            else if (w == QLatin1String("IN"))
                node->op = Op::In;
            else {
                fail(QStringLiteral("expected an operator, found %1").arg(op.text));
                return nullptr;
            }
        } else {
            fail(QStringLiteral("expected an operator"));
            return nullptr;
        }
        // Options are accepted after any operator, symbols included, so "name ==[c] 'x'" is valid.
        // The letter n is accepted and sets nothing.
        if (peek().type == Token::Options) {
            const QString o = take().text;
            for (const QChar c : o) {
                if (c == QLatin1Char('c'))
                    node->options |= Predicate::CaseInsensitive;
                else if (c == QLatin1Char('d'))
                    node->options |= Predicate::DiacriticInsensitive;
                else if (c != QLatin1Char('n')) {
                    fail(QStringLiteral("unknown option %1").arg(c));
                    return nullptr;
                }
            }
        }
        if (!parseExpression(&node->rhs))
            return nullptr;
        // "value IN keyPath" (membership in a to-many relationship) is "ANY keyPath == value".
        if (node->op == Op::In && node->lhs.kind == Predicate::Expression::Constant &&
            node->rhs.kind == Predicate::Expression::KeyPath &&
            node->modifier == Predicate::Modifier::Direct) {
            // For example "5 IN scores" becomes "ANY scores == 5". A modifier written by the
            // caller blocks the rewrite, because the swap would have to replace it.
            std::swap(node->lhs, node->rhs);
            node->op = Op::Equal;
            node->modifier = Predicate::Modifier::Any;
        }
        // Runs after the rewrite above, so that a swapped comparison, now an equality, gets no
        // set.
        prepareMembership(node.get());
        return node;
    }

    QString m_format;
    QList<PredicateArgument> m_args;
    qsizetype m_nextArg = 0;
    QList<Token> m_tokens;
    qsizetype m_pos = 0;
    QString m_error;
};

// ---- evaluation ----

// Fills Node::texts when the comparison is a plain membership test in a list of texts.
void prepareMembership(Node* node) {
    // The set compares exactly, so a case- or diacritic-insensitive test must take the general
    // path.
    if (node->kind != Node::Comparison || node->op != Predicate::Operator::In || node->options != 0 ||
        node->rhs.kind != Predicate::Expression::Constant || !ValueComparison::isList(node->rhs.value))
        return;
    auto texts = std::make_shared<QSet<QString>>();
    if (node->rhs.value.typeId() == QMetaType::QStringList) {
        const QStringList list = node->rhs.value.toStringList();
        texts->reserve(list.size());
        // A null text matches nothing in a list, but QString treats null and empty as equal; kept
        // in the set, it would match an empty text.
        for (const QString& s : list)
            if (!s.isNull())
                texts->insert(s);
    } else {
        for (const QVariant& element : ValueComparison::toList(node->rhs.value)) {
            if (ValueComparison::isNullValue(element))
                continue;
            // One element that is not a text abandons the set. The node then has no texts, and
            // evaluation compares element by element, so a mixed list such as {"a", 3} still
            // works.
            if (element.typeId() != QMetaType::QString)
                return;
            texts->insert(element.toString());
        }
    }
    node->texts = std::move(texts);
}

// Only the five text operators arrive here, as compareOne handles the others itself.
ValueComparison::StringOperation stringOp(Predicate::Operator op) {
    using S = ValueComparison::StringOperation;
    switch (op) {
    case Predicate::Operator::BeginsWith:
        return S::BeginsWith;
    case Predicate::Operator::EndsWith:
        return S::EndsWith;
    case Predicate::Operator::Contains:
        return S::Contains;
    case Predicate::Operator::Like:
        return S::Like;
    case Predicate::Operator::Matches:
        return S::Matches;
    default:
        return S::Equal;
    }
}

QString textOf(const QVariant& v) {
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    if (ValueComparison::isNumeric(v) || !v.isValid() || v.isNull())
        return {};
    return v.toString();
}

// Tests two single values; spreading a collection on the left side is left to evaluateNode.
// Options affect equality, membership and the text operators, but not the ordering ones.
bool compareOne(const QVariant& a, Predicate::Operator op, int options, const QVariant& b) {
    using Op = Predicate::Operator;
    switch (op) {
    case Op::Equal:
        return ValueComparison::equal(a, b, options);
    case Op::NotEqual:
        // The exact negation of Equal, so a pair that equal() does not accept counts as different.
        return !ValueComparison::equal(a, b, options);
    case Op::Less:
    case Op::LessOrEqual:
    case Op::Greater:
    case Op::GreaterOrEqual: {
        const auto c = ValueComparison::orderedCompare(a, b);
        // Values without an order fail all four ordering operators. As a result "NOT a < b" is
        // true for such a pair although "a >= b" is false, so the two forms are not
        // interchangeable.
        if (!c)
            return false;
        if (op == Op::Less)
            return *c < 0;
        if (op == Op::LessOrEqual)
            return *c <= 0;
        if (op == Op::Greater)
            return *c > 0;
        return *c >= 0;
    }
    case Op::In: {
        // A right side that is not a list is treated as a single candidate, so IN becomes an
        // equality test.
        if (!ValueComparison::isList(b))
            return ValueComparison::equal(a, b, options);
        // A null value is in no list, even one that holds NIL.
        if (!a.isValid() || a.isNull())
            return false;
        for (const QVariant& element : ValueComparison::toList(b))
            if (ValueComparison::equal(a, element, options))
                return true;
        return false;
    }
    default:
        // Both sides must already be texts: a number or a null gives false instead of being
        // converted, so 123 does not satisfy BEGINSWITH "1".
        if (a.typeId() != QMetaType::QString || b.typeId() != QMetaType::QString)
            return false;
        return ValueComparison::stringOperation(stringOp(op), options, textOf(a), textOf(b));
    }
}

// Walks the tree and asks the reader for a key path only when its comparison is reached. And and
// Or stop at the first child that settles the result, so placing a cheap condition first saves
// reads.
bool evaluateNode(const Node* node, const Predicate::KeyPathReader& reader) {
    switch (node->kind) {
    case Node::True:
        return true;
    case Node::False:
        return false;
    case Node::And:
        for (const auto& child : node->children)
            if (!evaluateNode(child.get(), reader))
                return false;
        return true;
    case Node::Or:
        for (const auto& child : node->children)
            if (evaluateNode(child.get(), reader))
                return true;
        return false;
    case Node::Not:
        return !evaluateNode(node->children.first().get(), reader);
    case Node::Comparison:
        break;
    }
    auto value = [&](const Predicate::Expression& e) {
        return e.kind == Predicate::Expression::KeyPath ? reader(e.keyPath) : e.value;
    };
    const QVariant lhs = value(node->lhs);
    // The quick path for a direct membership test on a key path. Texts and Urls are answered here
    // with one hash lookup; other values, including lists and nulls, fall through to the general
    // comparison below, which must give the same answer for the same list.
    if (node->texts && node->modifier == Predicate::Modifier::Direct &&
        node->lhs.kind == Predicate::Expression::KeyPath) {
        // The null test is needed because a null QString would otherwise find an empty text in the
        // set.
        if (lhs.typeId() == QMetaType::QString)
            return !lhs.toString().isNull() && node->texts->contains(lhs.toString());
        if (lhs.typeId() == qMetaTypeId<Url>())
            return !lhs.value<Url>().isEmpty() && node->texts->contains(lhs.value<Url>().string());
    }
    const QVariant rhs = value(node->rhs);
    // A to-many key path gives a list: without a modifier it is tested as ANY.
    const bool lhsIsCollection =
        node->lhs.kind == Predicate::Expression::KeyPath && ValueComparison::isList(lhs);
    // A constant list on the left without a modifier is compared whole; only a list read through a
    // key path is spread over its elements.
    if (node->modifier == Predicate::Modifier::Direct && !lhsIsCollection)
        return compareOne(lhs, node->op, node->options, rhs);
    // With a modifier, a value that is not a list counts as a collection of one, so "ALL name ==
    // 'x'" also works on a single attribute.
    const QVariantList elements =
        ValueComparison::isList(lhs) ? ValueComparison::toList(lhs) : QVariantList{lhs};
    // An empty collection satisfies ALL and NONE but not ANY. For the list {3, 4}, "!= 3" without
    // a modifier is true because 4 differs, while "NONE ... == 3" is false because 3 is present;
    // the two forms ask different questions.
    switch (node->modifier) {
    case Predicate::Modifier::All:
        for (const QVariant& e : elements)
            if (!compareOne(e, node->op, node->options, rhs))
                return false;
        return true;
    case Predicate::Modifier::None:
        for (const QVariant& e : elements)
            if (compareOne(e, node->op, node->options, rhs))
                return false;
        return true;
    default:
        for (const QVariant& e : elements)
            if (compareOne(e, node->op, node->options, rhs))
                return true;
        return false;
    }
}

// Gathers the paths from both sides of the comparisons in the tree; the set drops repeated ones.
void collectKeyPaths(const Node* node, QSet<QString>* out) {
    if (node->kind == Node::Comparison) {
        if (node->lhs.kind == Predicate::Expression::KeyPath)
            out->insert(node->lhs.keyPath);
        if (node->rhs.kind == Predicate::Expression::KeyPath)
            out->insert(node->rhs.keyPath);
    }
    for (const auto& child : node->children)
        collectKeyPaths(child.get(), out);
}

// Writes a constant in the notation of the format language where there is one: nil, YES or NO,
// quoted text and braces. Object references are tested before the general conversion at the end,
// so they appear as their URI.
QString describeValue(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return QStringLiteral("nil");
    if (auto id = ValueComparison::objectID(v))
        return id->uriString();
    if (ValueComparison::isList(v)) {
        QStringList parts;
        for (const QVariant& e : ValueComparison::toList(v))
            parts << describeValue(e);
        return QStringLiteral("{") + parts.join(QStringLiteral(", ")) + QStringLiteral("}");
    }
    if (v.typeId() == QMetaType::QString)
        return QLatin1Char('"') + v.toString() + QLatin1Char('"');
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("YES") : QStringLiteral("NO");
    return v.toString();
}

QString describe(const Node* node) {
    switch (node->kind) {
    case Node::True:
        return QStringLiteral("TRUEPREDICATE");
    case Node::False:
        return QStringLiteral("FALSEPREDICATE");
    case Node::And:
    case Node::Or: {
        QStringList parts;
        for (const auto& c : node->children)
            parts << describe(c.get());
        // The parentheses keep the grouping visible, so an Or inside an And does not read as if
        // AND bound first.
        return QStringLiteral("(") +
               parts.join(node->kind == Node::And ? QStringLiteral(" AND ") : QStringLiteral(" OR ")) +
               QStringLiteral(")");
    }
    case Node::Not:
        return QStringLiteral("NOT ") + describe(node->children.first().get());
    case Node::Comparison:
        break;
    }
    // Indexed by the operator's integer value, so the order here must follow the declaration of
    // Predicate::Operator; a new operator needs its name at the matching place.
    static const char* const names[] = {
        "==", "!=", "<", "<=", ">", ">=", "BEGINSWITH", "ENDSWITH", "CONTAINS", "LIKE", "MATCHES", "IN"};
    QString s;
    if (node->modifier == Predicate::Modifier::Any)
        s += QStringLiteral("ANY ");
    else if (node->modifier == Predicate::Modifier::All)
        s += QStringLiteral("ALL ");
    else if (node->modifier == Predicate::Modifier::None)
        s += QStringLiteral("NONE ");
    auto expr = [](const Predicate::Expression& e) {
        return e.kind == Predicate::Expression::KeyPath ? e.keyPath : describeValue(e.value);
    };
    s += expr(node->lhs) + QLatin1Char(' ') + QLatin1String(names[int(node->op)]);
    if (node->options) {
        s += QLatin1Char('[');
        if (node->options & Predicate::CaseInsensitive)
            s += QLatin1Char('c');
        if (node->options & Predicate::DiacriticInsensitive)
            s += QLatin1Char('d');
        s += QLatin1Char(']');
    }
    return s + QLatin1Char(' ') + expr(node->rhs);
}

} // namespace

Predicate Predicate::fromFormat(const QString& format, std::initializer_list<PredicateArgument> args,
                                QString* error) {
    return fromFormat(format, QList<PredicateArgument>(args), error);
}

Predicate Predicate::fromFormat(const QString& format, const QList<PredicateArgument>& args, QString* error) {
    Parser parser(format, args);
    NodePtr root = parser.parse(error);
    if (!root) {
        // A caller that ignores the error gets a predicate that matches nothing instead of one
        // that matches everything, as a missing root would. The false flag tells it apart from a
        // deliberate falsePredicate.
        auto never = std::make_shared<Node>();
        never->kind = Node::False;
        return Predicate(never, false);
    }
    return Predicate(root);
}

Predicate Predicate::truePredicate() {
    auto node = std::make_shared<Node>();
    node->kind = Node::True;
    return Predicate(node);
}

Predicate Predicate::falsePredicate() {
    auto node = std::make_shared<Node>();
    node->kind = Node::False;
    return Predicate(node);
}

// Builds "keyPath op value" without going through text, so the key path needs no escaping even
// when it equals a keyword. The value is always a constant, and a list of texts gets its set here
// as it does in the parser.
Predicate Predicate::compare(const QString& keyPath, Operator op, const PredicateArgument& value, int options,
                             Modifier modifier) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Comparison;
    node->op = op;
    node->options = options;
    node->modifier = modifier;
    node->lhs.kind = Expression::KeyPath;
    node->lhs.keyPath = keyPath;
    node->rhs.kind = Expression::Constant;
    node->rhs.value = value.value();
    prepareMembership(node.get());
    return Predicate(node);
}

// Missing conditions are left out, as they restrict nothing; if none remain the result is itself a
// missing condition and matches everything. One invalid operand marks the result invalid.
Predicate Predicate::andPredicate(const QList<Predicate>& predicates) {
    auto node = std::make_shared<Node>();
    node->kind = Node::And;
    bool valid = true;
    for (const Predicate& p : predicates) {
        if (p.isNull())
            continue;
        valid = valid && p.m_valid;
        node->children << p.m_root;
    }
    if (node->children.isEmpty())
        return Predicate();
    // A single operand is reused as it is, without an And around it, which keeps the tree and its
    // description short.
    if (node->children.size() == 1)
        return Predicate(node->children.first(), valid);
    return Predicate(node, valid);
}

// Differs from andPredicate at the edges: one missing operand makes the whole result match
// everything, while an empty list matches nothing, since there is no alternative to satisfy.
Predicate Predicate::orPredicate(const QList<Predicate>& predicates) {
    auto node = std::make_shared<Node>();
    node->kind = Node::Or;
    bool valid = true;
    for (const Predicate& p : predicates) {
        if (p.isNull())
            return Predicate(); // no condition: everything matches
        valid = valid && p.m_valid;
        node->children << p.m_root;
    }
    if (node->children.isEmpty())
        return falsePredicate();
    if (node->children.size() == 1)
        return Predicate(node->children.first(), valid);
    return Predicate(node, valid);
}

Predicate Predicate::notPredicate(const Predicate& predicate) {
    // A missing condition matches everything, so its negation matches nothing.
    if (predicate.isNull())
        return falsePredicate();
    auto node = std::make_shared<Node>();
    node->kind = Node::Not;
    node->children << predicate.m_root;
    return Predicate(node, predicate.m_valid);
}

bool Predicate::evaluate(const KeyPathReader& reader) const {
    if (!m_root)
        return true;
    return evaluateNode(m_root.get(), reader);
}

// The order of the two checks matters: a missing condition accepts even a null object, whereas any
// predicate with a root rejects it, TRUEPREDICATE included.
bool Predicate::evaluate(const ManagedObject* object) const {
    if (!m_root)
        return true;
    if (!object)
        return false;
    return evaluateNode(m_root.get(),
                        [object](const QString& keyPath) { return object->valueForKeyPath(keyPath); });
}

bool Predicate::evaluate(const QVariantMap& values) const {
    if (!m_root)
        return true;
    return evaluateNode(m_root.get(), [&values](const QString& keyPath) {
        // Nested dictionaries are followed along the key path.
        QVariant current = QVariant(values);
        // For "author.name" the map's "author" entry must itself be a map, in which "name" is
        // looked up. A missing key or a step into something that is not a map gives an invalid
        // variant, which is compared as null. Keys that contain a dot cannot be reached.
        for (const QString& key : keyPath.split(QLatin1Char('.'))) {
            if (current.typeId() != QMetaType::QVariantMap)
                return QVariant();
            current = current.toMap().value(key);
        }
        return current;
    });
}

QSet<QString> Predicate::keyPaths() const {
    QSet<QString> paths;
    if (m_root)
        collectKeyPaths(m_root.get(), &paths);
    return paths;
}

QString Predicate::toString() const {
    // A missing condition is described as the predicate that behaves like it, so the text is never
    // empty.
    if (!m_root)
        return QStringLiteral("TRUEPREDICATE");
    return describe(m_root.get());
}
