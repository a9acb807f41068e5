/*
 * Puts each value into a kind (null, number, text, data, object or other) and lets the kinds of
 * both sides decide how they compare. equal, orderedCompare and sortCompare classify first, and
 * the conversions they then dereference rely on that check. Text compared with options is folded
 * first, either as QString or, when the left side is plain ASCII bytes, without any conversion;
 * both ways have to agree on the same text. The state kept between calls is a regular expression
 * cache behind a mutex and a few buffers that belong to one thread.
 */
#include "ValueComparison.h"

#include "ManagedObject.h"
#include "ObjectID.h"
#include "Url.h"

#include <QCache>
#include <QDateTime>
#include <QMutex>
#include <QRegularExpression>

#include <cstring>
#include <string>

namespace ValueComparison {

// In Qt 6 QVariant::isNull() does not look inside a QString, so a null string needs its own test.
// An empty string that is not null counts as a value.
bool isNullValue(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return true;
    return v.typeId() == QMetaType::QString && v.toString().isNull();
}

namespace {
// The order of the first four matters: orderedCompare and sortCompare rank values of different
// kinds by these numbers, and orderedCompare takes everything up to DataClass as a kind SQLite can
// store.
enum Class { NullClass, NumberClass, TextClass, DataClass, ObjectClass, OtherClass };

// Kinds go by meaning rather than by C++ type: a date is a number, a Url is text, and a
// ManagedObject pointer and an ObjectID are both objects. A null pointer, a null ObjectID and an
// empty Url count as null, so later code can take an object's identity without testing for it.
Class classify(const QVariant& v) {
    if (isNullValue(v))
        return NullClass;
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::QDateTime:
        return NumberClass;
    case QMetaType::QString:
        return TextClass;
    case QMetaType::QByteArray:
        return DataClass;
    default:
        break;
    }
    if (v.typeId() == qMetaTypeId<ManagedObject*>()) {
        return v.value<ManagedObject*>() ? ObjectClass : NullClass;
    }
    if (v.typeId() == qMetaTypeId<ObjectID>())
        return v.value<ObjectID>().isNull() ? NullClass : ObjectClass;
    if (v.typeId() == qMetaTypeId<Url>())
        return v.value<Url>().isEmpty() ? NullClass : TextClass;
    return OtherClass;
}

QString text(const QVariant& v) {
    if (v.typeId() == qMetaTypeId<Url>())
        return v.value<Url>().string();
    return v.toString();
}

// Types whose values are compared as qint64. ULong and ULongLong are not among them, as a value
// above 9223372036854775807 does not fit; they are compared as doubles.
bool isIntegral(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::UShort:
        return true;
    default:
        return false;
    }
}

// Translates the wildcards and escapes the rest, so a dot in the pattern matches only a dot: a*b?
// becomes a.*b. and a backslash before * makes it a literal asterisk. A backslash at the very end
// has nothing to escape and stands for itself.
QString likeToRegex(const QString& pattern) {
    QString out;
    out.reserve(pattern.size() * 2);
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\\') && i + 1 < pattern.size()) {
            out += QRegularExpression::escape(QString(pattern.at(++i)));
        } else if (c == QLatin1Char('*')) {
            out += QStringLiteral(".*");
        } else if (c == QLatin1Char('?')) {
            out += QLatin1Char('.');
        } else {
            out += QRegularExpression::escape(QString(c));
        }
    }
    return out;
}

// The cache owns the expressions and may delete one when another thread inserts, so the lock is
// held until the match is done. Each entry has the default cost of 1 out of 64, so insert() keeps
// the new one and re stays usable. An invalid pattern matches nothing.
bool regexFullMatch(const QString& pattern, const QString& subject) {
    static QMutex mutex;
    static QCache<QString, QRegularExpression> cache(64);
    QMutexLocker lock(&mutex);
    QRegularExpression* re = cache.object(pattern);
    if (!re) {
        re = new QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                                    QRegularExpression::DotMatchesEverythingOption);
        cache.insert(pattern, re);
    }
    if (!re->isValid())
        return false;
    return re->match(subject).hasMatch();
}
} // namespace

std::optional<double> number(const QVariant& value) {
    if (classify(value) != NumberClass)
        return std::nullopt;
    // Milliseconds become seconds with a fraction: 1500 ms after the epoch gives 1.5.
    if (value.typeId() == QMetaType::QDateTime)
        return double(value.toDateTime().toMSecsSinceEpoch()) / 1000.0;
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1.0 : 0.0;
    return value.toDouble();
}

bool isNumeric(const QVariant& value) {
    return classify(value) == NumberClass;
}

// No answer means a null pointer or a value of another type. A null ObjectID is returned as it is,
// so callers that care classify the value first.
std::optional<ObjectID> objectID(const QVariant& value) {
    if (value.typeId() == qMetaTypeId<ManagedObject*>()) {
        if (auto* object = value.value<ManagedObject*>())
            return object->objectID();
        return std::nullopt;
    }
    if (value.typeId() == qMetaTypeId<ObjectID>())
        return value.value<ObjectID>();
    return std::nullopt;
}

bool isList(const QVariant& value) {
    const int type = value.typeId();
    return type == QMetaType::QVariantList || type == QMetaType::QStringList ||
           type == qMetaTypeId<QList<ManagedObject*>>();
}

QVariantList toList(const QVariant& value) {
    if (value.typeId() == qMetaTypeId<QList<ManagedObject*>>()) {
        QVariantList list;
        for (ManagedObject* o : value.value<QList<ManagedObject*>>())
            list << QVariant::fromValue(o);
        return list;
    }
    if (value.typeId() == QMetaType::QStringList) {
        QVariantList list;
        for (const QString& s : value.toStringList())
            list << s;
        return list;
    }
    // QVariant gives an empty list for a value it cannot convert, so a scalar such as a number
    // acts as a list without members.
    return value.toList();
}

namespace {
bool isAsciiText(QStringView text) {
    for (const QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}
} // namespace

QString fold(const QString& input, int options) {
    // ASCII text has no marks to remove, and its case folding is its lower case.
    if (isAsciiText(input))
        return (options & CaseInsensitive) ? input.toLower() : input;
    QString s = input;
    // Decomposition splits é into e and a combining accent, and dropping the nonspacing marks
    // leaves e. The rest stays decomposed, so a folded text may only be compared with one folded
    // by the same options.
    if (options & DiacriticInsensitive) {
        s = s.normalized(QString::NormalizationForm_D);
        QString stripped;
        stripped.reserve(s.size());
        for (const QChar c : std::as_const(s))
            if (c.category() != QChar::Mark_NonSpacing)
                stripped += c;
        s = stripped;
    }
    if (options & CaseInsensitive)
        s = s.toCaseFolded();
    return s;
}

namespace {
// Tests eight bytes at a time by their top bits, which are set in every byte of a non-ASCII UTF-8
// character. memcpy is used because the data may start at any address, and byte order makes no
// difference to the mask.
bool isAsciiBytes(const char* data, qsizetype size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    qsizetype i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, bytes + i, 8);
        if (word & 0x8080808080808080ULL)
            return false;
    }
    for (; i < size; ++i)
        if (bytes[i] & 0x80)
            return false;
    return true;
}

// The operations that compare folded texts for equality of characters (LIKE and MATCHES have
// patterns and take the general path).
bool isPlainOperation(StringOperation op) {
    return op == StringOperation::Equal || op == StringOperation::BeginsWith ||
           op == StringOperation::EndsWith || op == StringOperation::Contains;
}

// Contains is the default case, so callers must have checked isPlainOperation first; a pattern
// operation would be taken for a plain search.
bool applyPlain(StringOperation op, QStringView lhs, QStringView rhs, Qt::CaseSensitivity cs) {
    switch (op) {
    case StringOperation::Equal:
        return lhs.compare(rhs, cs) == 0;
    case StringOperation::BeginsWith:
        return lhs.startsWith(rhs, cs);
    case StringOperation::EndsWith:
        return lhs.endsWith(rhs, cs);
    default:
        return lhs.contains(rhs, cs);
    }
}

// The folded constant of the last in-memory comparisons on this thread: a filter tests many
// objects against one search text.
const FoldedOperand& cachedFold(const QString& rhs, int options) {
    // Being per thread, the cache needs no lock. The returned reference holds the new operand
    // after the next call with another text or other options, so it must not be kept. An operand
    // starts out null, which makes the first call fill it.
    thread_local QString lastText;
    thread_local FoldedOperand last;
    if (last.isNull || last.options != options || lastText.size() != rhs.size() || lastText != rhs) {
        lastText = rhs;
        last = foldOperand(rhs, options);
    }
    return last;
}
} // namespace

FoldedOperand foldOperand(const QString& rhs, int options) {
    FoldedOperand operand;
    operand.isNull = rhs.isNull();
    operand.options = options;
    operand.text = rhs;
    operand.folded = options ? fold(rhs, options) : rhs;
    // Tested after folding: with diacritics ignored, é has become e and the operand can still take
    // the ASCII path.
    operand.isAscii = isAsciiText(operand.folded);
    if (operand.isAscii)
        operand.ascii = operand.folded.toLatin1();
    return operand;
}

bool stringOperation(StringOperation op, const char* lhsUtf8, qsizetype size, const FoldedOperand& rhs) {
    if (!lhsUtf8 || rhs.isNull)
        return false;
    if (!isPlainOperation(op) || !isAsciiBytes(lhsUtf8, size)) {
        const QString lhs = QString::fromUtf8(lhsUtf8, size);
        // Patterns go to the QString version with the text as given, since that version does its
        // own folding.
        if (!isPlainOperation(op))
            return stringOperation(op, rhs.options, lhs, rhs.text);
        return applyPlain(op, rhs.options ? fold(lhs, rhs.options) : lhs, rhs.folded, Qt::CaseSensitive);
    }
    // ASCII text never holds a character outside ASCII.
    if (!rhs.isAscii)
        return false;
    const char* text = lhsUtf8;
    if (rhs.options & CaseInsensitive) {
        thread_local std::string lowered;
        lowered.resize(size_t(size));
        char* out = lowered.data();
        const auto* in = reinterpret_cast<const unsigned char*>(lhsUtf8);
        for (qsizetype i = 0; i < size; ++i) {
            // Sets bit 0x20 for A to Z only: A is 65, 65 - 65 = 0 is below 26, and 65 becomes 97,
            // a. For [ the difference is 26 and for @ it wraps to a huge number, so both stay as
            // they are.
            const unsigned char c = in[i];
            out[i] = char(c | (unsigned(c - 'A') < 26u ? 0x20 : 0));
        }
        text = out;
    }
    const QByteArray& needle = rhs.ascii;
    const qsizetype n = needle.size();
    // The size tests come before memcmp so that it never reads outside the text. An empty needle
    // begins, ends and is contained in any text, as with QString.
    switch (op) {
    case StringOperation::Equal:
        return size == n && std::memcmp(text, needle.constData(), size_t(n)) == 0;
    case StringOperation::BeginsWith:
        return size >= n && std::memcmp(text, needle.constData(), size_t(n)) == 0;
    case StringOperation::EndsWith:
        return size >= n && std::memcmp(text + size - n, needle.constData(), size_t(n)) == 0;
    default:
        return n == 0 || memmem(text, size_t(size), needle.constData(), size_t(n)) != nullptr;
    }
}

// Plain operations with options use the cached right side. Without options the texts are compared
// as they are, and patterns take the switch below. Only null is refused here; an empty string is
// compared like any other.
bool stringOperation(StringOperation op, int options, const QString& lhsIn, const QString& rhsIn) {
    if (lhsIn.isNull() || rhsIn.isNull())
        return false;
    if (options && isPlainOperation(op)) {
        const FoldedOperand& rhs = cachedFold(rhsIn, options);
        if (isAsciiText(lhsIn)) {
            // Folding ASCII text only lowers its case; ASCII text never holds another character.
            if (!rhs.isAscii)
                return false;
            return applyPlain(op, lhsIn, rhs.folded,
                              (options & CaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive);
        }
        return applyPlain(op, fold(lhsIn, options), rhs.folded, Qt::CaseSensitive);
    }
    const QString lhs = options ? fold(lhsIn, options) : lhsIn;
    const QString rhs = options ? fold(rhsIn, options) : rhsIn;
    switch (op) {
    case StringOperation::Equal:
        return lhs == rhs;
    case StringOperation::BeginsWith:
        return lhs.startsWith(rhs);
    case StringOperation::EndsWith:
        return lhs.endsWith(rhs);
    case StringOperation::Contains:
        return lhs.contains(rhs);
    case StringOperation::Like:
        // LIKE is folded before its wildcards are translated, which is possible because folding
        // leaves *, ? and the backslash alone.
        return regexFullMatch(likeToRegex(rhs), lhs);
    case StringOperation::Matches:
        return regexFullMatch(rhs, lhs);
    }
    return false;
}

// Values of different kinds are never equal, so the number 5 does not equal the text 5, while true
// equals 1 and a Url equals a string with the same text.
bool equal(const QVariant& a, const QVariant& b, int options) {
    const Class ca = classify(a);
    const Class cb = classify(b);
    if (ca == NullClass || cb == NullClass)
        return ca == cb;
    if (ca != cb)
        return false;
    switch (ca) {
    case NumberClass:
        // As doubles, 9007199254740993 and 9007199254740992 would be the same number; as qint64
        // they differ.
        if (isIntegral(a) && isIntegral(b))
            return a.toLongLong() == b.toLongLong();
        return *number(a) == *number(b);
    case TextClass:
        if (options)
            return stringOperation(StringOperation::Equal, options, text(a), text(b));
        return text(a) == text(b);
    case DataClass:
        return a.toByteArray() == b.toByteArray();
    case ObjectClass:
        return *objectID(a) == *objectID(b);
    default:
        return a == b;
    }
}

std::optional<int> orderedCompare(const QVariant& a, const QVariant& b) {
    const Class ca = classify(a);
    const Class cb = classify(b);
    if (ca == NullClass || cb == NullClass)
        return std::nullopt;
    if (ca == NumberClass && cb == NumberClass) {
        if (isIntegral(a) && isIntegral(b)) {
            const qint64 x = a.toLongLong(), y = b.toLongLong();
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        const double x = *number(a), y = *number(b);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (ca == TextClass && cb == TextClass) {
        const int c = QString::compare(text(a), text(b));
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (ca == DataClass && cb == DataClass) {
        const int c = a.toByteArray().compare(b.toByteArray());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Different kinds order the way SQLite orders its storage classes.
    if (ca != cb && ca <= DataClass && cb <= DataClass)
        return ca < cb ? -1 : 1;
    // Reached for two objects, for two values of other types and for mixed pairs with one of
    // these: they have no order, so <, <=, > and >= have no answer.
    return std::nullopt;
}

// Unlike orderedCompare this has an answer for each pair, as a sort needs one. Objects go by
// primary key alone, so two objects of different entities with the same key come out as 0.
int sortCompare(const QVariant& a, const QVariant& b, bool caseInsensitive) {
    const Class ca = classify(a);
    const Class cb = classify(b);
    if (ca == NullClass || cb == NullClass)
        return ca == cb ? 0 : (ca == NullClass ? -1 : 1);
    if (ca == TextClass && cb == TextClass) {
        const int c =
            QString::compare(text(a), text(b), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (ca == ObjectClass && cb == ObjectClass) {
        const qint64 x = objectID(a)->primaryKey(), y = objectID(b)->primaryKey();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (auto c = orderedCompare(a, b))
        return *c;
    // Left are pairs without an order of their own: different kinds go by their rank, so an object
    // follows data, and two values of the other kind count as equal.
    return ca < cb ? -1 : (ca > cb ? 1 : 0);
}

} // namespace ValueComparison
