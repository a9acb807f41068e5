/*
 * Turns a predicate, sort descriptors and a set of excluded keys into SQLite SELECT statements
 * over one entity's table. The predicate tree is compiled recursively to condition text, while key
 * paths add joins to the current scope and constants add numbered bindings. To-many relationships
 * open a nested scope that becomes an EXISTS subquery. The pieces stay separate until a statement
 * is asked for, so the select, key and count variants share the same conditions and the same
 * bindings. Conditions and order must be set before the SQL and the bindings are read, because
 * both grow while compiling.
 */
#include "SqlQueryBuilder.h"

#include "ObjectModel.h"
#include "PersistentStore.h"
#include "ValueComparison.h"

using Node = Predicate::Node;
using Op = Predicate::Operator;

// True for a null constant only. A column operand is not null here even if its rows may hold NULL,
// so the SQL itself has to deal with that case.
bool SqlQueryBuilder::Operand::isNull() const {
    return constant && ValueComparison::isNullValue(value);
}

SqlQueryBuilder::SqlQueryBuilder(PersistentStore* store, const EntityDescription* entity,
                                 bool includeSubentities)
    : m_store(store), m_entity(entity), m_includeSubentities(includeSubentities) {
    // The alias t0 is also written out in the exclusion condition and in the statements built
    // below, so it cannot be changed here alone.
    m_top.alias = QStringLiteral("t0");
    m_top.entity = entity;
}

// Keeps the first message: callers further up often fail again with a more general one, which must
// not hide the cause. Returns false so that a bool method can return the call directly.
bool SqlQueryBuilder::fail(const QString& message) {
    if (m_error.isEmpty())
        m_error = message;
    return false;
}

QString SqlQueryBuilder::bind(const QVariant& value) {
    // Numbered, so one value can be used twice in a condition.
    m_bindings << value;
    // The size after appending is the number, since SQLite counts parameters from 1: the first
    // value bound gives ?1.
    return QStringLiteral("?%1").arg(m_bindings.size());
}

// Limits an alias to the rows of the wanted entities, since one table may hold several. For codes
// 3 and 4 and alias t0 it gives "t0.Z_ENT IN (3,4)". The result is empty when the root is asked
// for with its subentities, as no row then has to be left out; callers must not put an AND before
// an empty filter.
QString SqlQueryBuilder::subentityFilter(const QString& alias, const EntityDescription* entity,
                                         bool includeSubentities) const {
    if (entity == entity->root() && includeSubentities)
        return {};
    QStringList codes;
    if (includeSubentities) {
        for (const EntityDescription* e : entity->selfAndDescendants())
            codes << QString::number(m_store->layout(e).code);
    } else {
        codes << QString::number(m_store->layout(entity).code);
    }
    return QStringLiteral("%1.Z_ENT IN (%2)").arg(alias, codes.join(QLatin1Char(',')));
}

bool SqlQueryBuilder::setPredicate(const Predicate& predicate) {
    if (!predicate.isValid())
        return fail(QStringLiteral("the predicate could not be read"));
    if (predicate.isNull())
        return true;
    // Compiling goes on after an error, with "0" in place of the part that failed, so success is
    // read from m_error and not from the text.
    m_where = compileNode(predicate.root(), m_top);
    return m_error.isEmpty();
}

bool SqlQueryBuilder::setSortDescriptors(const QList<SortDescriptor>& descriptors) {
    QStringList parts;
    for (const SortDescriptor& d : descriptors) {
        QString column;
        int toManyAt = -1;
        // Sort paths use the top scope, so they share joins with the predicate. A path ending in
        // @count is accepted, because it resolves to a single value and leaves toManyAt at -1;
        // other paths through a to-many relationship are refused.
        if (!columnFor(m_top, d.key().split(QLatin1Char('.')), 0, &column, &toManyAt) || toManyAt >= 0)
            return fail(QStringLiteral("cannot sort by %1").arg(d.key()));
        parts << column + (d.caseInsensitive() ? QStringLiteral(" COLLATE BRNOCASE") : QString()) +
                     (d.ascending() ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    }
    m_order = parts.join(QStringLiteral(", "));
    return true;
}

// Replaces the keys set before, and an empty list lifts the exclusion. All keys travel as one JSON
// text, so their number does not run into SQLite's limit on parameters.
void SqlQueryBuilder::setExcludedKeys(const QList<qint64>& keys) {
    m_exclusion.clear();
    m_exclusionBinding.clear();
    if (keys.isEmpty())
        return;
    SqliteJsonList list;
    for (qint64 k : keys)
        list.append(k);
    // The %1 stays open until the statement is built, since the predicate may still add bindings
    // that come before this one.
    m_exclusion = QStringLiteral("t0.pk NOT IN (SELECT value FROM json_each(?%1))");
    m_exclusionBinding << list.text();
}

// The column of a key path within a scope, joining to-one relationships on the way. Stops at a
// to-many relationship, telling where (the rest is tested in a subquery).
bool SqlQueryBuilder::columnFor(Scope& scope, const QStringList& path, int start, QString* sql,
                                int* toManyAt) {
    const EntityDescription* entity = scope.entity;
    QString alias = scope.alias;
    QString prefix;
    *toManyAt = -1;
    for (int i = start; i < path.size(); ++i) {
        const QString& key = path.at(i);
        const bool last = i == path.size() - 1;
        // An attribute ends the path, so "title.length" fails here if title is an attribute.
        if (const AttributeDescription* a = entity->attribute(key)) {
            if (!last)
                return fail(QStringLiteral("%1 is not a relationship").arg(key));
            if (a->deferred) {
                // Deferred attributes live in a side table with the same pk. It is joined once per
                // alias, however many of its columns are used, and LEFT JOIN keeps rows that have
                // no side row, with NULL as the value.
                const QString extKey = QStringLiteral("ext:") + alias;
                QString ext = scope.aliases.value(extKey);
                if (ext.isEmpty()) {
                    ext = nextAlias(QStringLiteral("x"));
                    scope.aliases.insert(extKey, ext);
                    scope.joins << QStringLiteral("LEFT JOIN %1 %2 ON %2.pk = %3.pk")
                                       .arg(PersistentStore::quoted(m_store->layout(entity).table->extName),
                                            ext, alias);
                }
                *sql = ext + QLatin1Char('.') + PersistentStore::quoted(key);
            } else {
                *sql = alias + QLatin1Char('.') + PersistentStore::quoted(key);
            }
            return true;
        }
        const RelationshipDescription* r = entity->relationship(key);
        if (!r)
            return fail(QStringLiteral("%1 has no key %2").arg(entity->name(), key));
        if (r->toMany) {
            // The count is a correlated subquery on the inverse column, which holds the owner's
            // pk. An owner with no related rows gets 0 and not NULL, so "@count == 0" works.
            if (i + 1 == path.size() - 1 && path.at(i + 1) == QLatin1String("@count")) {
                const EntityDescription* dest = r->destination;
                QString filter = subentityFilter(QStringLiteral("c"), dest, true);
                *sql = QStringLiteral("(SELECT COUNT(*) FROM %1 c WHERE c.%2 = %3.pk%4)")
                           .arg(PersistentStore::quoted(m_store->layout(dest).table->name),
                                PersistentStore::quoted(r->inverse->name), alias,
                                filter.isEmpty() ? QString() : QStringLiteral(" AND ") + filter);
                return true;
            }
            // On leaving here with toManyAt set, the output text is the alias of the row that owns
            // the relationship, not a column. The caller adds the pk itself.
            if (last)
                return fail(
                    QStringLiteral("a to-many relationship (%1) can only be tested with ANY or @count")
                        .arg(key));
            *toManyAt = i;
            *sql = alias;
            return true;
        }
        // A to-one column holds the pk of its target, so a path that ends on the relationship
        // compares keys and needs no join.
        if (last) {
            *sql = alias + QLatin1Char('.') + PersistentStore::quoted(key);
            return true;
        }
        prefix += key + QLatin1Char('.');
        // The alias and the path so far identify a join, so "feed.title" and "feed.author" in one
        // predicate share a single join of feed. LEFT JOIN keeps objects whose relationship is
        // empty; an inner join would drop them even where another branch of an OR matches.
        QString joined = scope.aliases.value(alias + QLatin1Char(':') + prefix);
        if (joined.isEmpty()) {
            joined = nextAlias(QStringLiteral("j"));
            scope.aliases.insert(alias + QLatin1Char(':') + prefix, joined);
            scope.joins << QStringLiteral("LEFT JOIN %1 %2 ON %2.pk = %3.%4")
                               .arg(PersistentStore::quoted(m_store->layout(r->destination).table->name),
                                    joined, alias, PersistentStore::quoted(key));
        }
        alias = joined;
        entity = r->destination;
    }
    return fail(QStringLiteral("empty key path"));
}

// Returns a condition without outer brackets. Whoever embeds it must add them, as is done here for
// the children of AND, OR and NOT.
QString SqlQueryBuilder::compileNode(const Node* node, Scope& scope) {
    switch (node->kind) {
    case Node::True:
        return QStringLiteral("1");
    case Node::False:
        return QStringLiteral("0");
    case Node::And:
    case Node::Or: {
        QStringList parts;
        for (const auto& child : node->children)
            parts << QLatin1Char('(') + compileNode(child.get(), scope) + QLatin1Char(')');
        return parts.join(node->kind == Node::And ? QStringLiteral(" AND ") : QStringLiteral(" OR "));
    }
    case Node::Not:
        return QStringLiteral("NOT (") + compileNode(node->children.first().get(), scope) + QLatin1Char(')');
    case Node::Comparison:
        break;
    }
    // A constant on the left with a key path on the right reads the other way round.
    const Predicate::Expression* keySide = nullptr;
    if (node->lhs.kind == Predicate::Expression::KeyPath)
        keySide = &node->lhs;
    else if (node->rhs.kind == Predicate::Expression::KeyPath)
        keySide = &node->rhs;
    // The left value is put under a made-up key and evaluated in memory, so the outcome is the
    // same as for an object holding that value. Nothing is bound for it.
    if (!keySide) {
        // Two constants: decide now.
        const bool result = Predicate::compare(QStringLiteral("x"), node->op, node->rhs.value, node->options)
                                .evaluate(QVariantMap{{QStringLiteral("x"), node->lhs.value}});
        return result ? QStringLiteral("1") : QStringLiteral("0");
    }
    if (keySide == &node->rhs) {
        // These operators have no mirrored form: "'audio/mpeg' BEGINSWITH prefix" cannot be
        // written with the sides swapped. To-many paths are not supported in this position.
        if (node->op == Op::In || node->op == Op::BeginsWith || node->op == Op::EndsWith ||
            node->op == Op::Contains || node->op == Op::Like || node->op == Op::Matches) {
            // "value OP keyPath": compiled with the sides as written.
            Operand lhs{bind(node->lhs.value), true, node->lhs.value};
            QString column;
            int toManyAt = -1;
            if (!columnFor(scope, node->rhs.keyPath.split(QLatin1Char('.')), 0, &column, &toManyAt) ||
                toManyAt >= 0) {
                fail(QStringLiteral("unsupported key path %1").arg(node->rhs.keyPath));
                return QStringLiteral("0");
            }
            return compareOperands(node, lhs, Operand{column, false, {}});
        }
        // Works on a copy because the tree is shared and const. Swapping the sides also turns an
        // ordering round: "5 < duration" becomes "duration > 5", while equality and inequality
        // stay as they are.
        Node flipped = *node;
        std::swap(flipped.lhs, flipped.rhs);
        switch (node->op) {
        case Op::Less:
            flipped.op = Op::Greater;
            break;
        case Op::LessOrEqual:
            flipped.op = Op::GreaterOrEqual;
            break;
        case Op::Greater:
            flipped.op = Op::Less;
            break;
        case Op::GreaterOrEqual:
            flipped.op = Op::LessOrEqual;
            break;
        default:
            break;
        }
        return compileComparison(&flipped, scope, flipped.lhs.keyPath.split(QLatin1Char('.')), 0,
                                 node->modifier);
    }
    return compileComparison(node, scope, node->lhs.keyPath.split(QLatin1Char('.')), 0, node->modifier);
}

// Compiles the part of the path from start on, seen from the given scope. When a to-many
// relationship is in the way it calls itself for the rest of the path within a subquery, so nested
// to-many relationships give nested subqueries.
QString SqlQueryBuilder::compileComparison(const Node* node, Scope& scope, const QStringList& path, int start,
                                           Predicate::Modifier modifier) {
    // A search through the index reads show notes in a subquery of their own: asked before the
    // column, so that it joins no side table to every row.
    if (path.size() - start == 1)
        if (const AttributeDescription* a = scope.entity->attribute(path.at(start)))
            if (QString indexed = searchThroughIndex(
                    node, scope, a, scope.alias + QLatin1Char('.') + PersistentStore::quoted(a->name));
                !indexed.isEmpty())
                return indexed;
    QString column;
    int toManyAt = -1;
    if (!columnFor(scope, path, start, &column, &toManyAt))
        return QStringLiteral("0");
    if (toManyAt >= 0) {
        // Walk to the to-many relationship, then test the rest of the path in a subquery.
        const EntityDescription* entity = scope.entity;
        // columnFor returns only the alias of the owning row, so the model is walked again to find
        // its entity. The joins for these steps are already in the scope.
        for (int i = start; i < toManyAt; ++i)
            entity = entity->relationship(path.at(i))->destination;
        const RelationshipDescription* r = entity->relationship(path.at(toManyAt));
        Scope sub;
        sub.alias = nextAlias(QStringLiteral("s"));
        sub.entity = r->destination;
        // Must be compiled before the inner SELECT is put together, because it fills sub.joins.
        // The modifier applies to the first to-many relationship only; one further down the path
        // is tested with EXISTS.
        const QString condition =
            compileComparison(node, sub, path, toManyAt + 1, Predicate::Modifier::Direct);
        const QString filter = subentityFilter(sub.alias, r->destination, true);
        const QString inner =
            QStringLiteral("SELECT 1 FROM %1 %2 %3 WHERE %2.%4 = %5.pk%6")
                .arg(PersistentStore::quoted(m_store->layout(r->destination).table->name), sub.alias,
                     sub.joins.join(QLatin1Char(' ')), PersistentStore::quoted(r->inverse->name), column,
                     filter.isEmpty() ? QString() : QStringLiteral(" AND ") + filter);
        // With no related rows, None and All hold, while Any and Direct do not. All is written as
        // "no related row fails the condition": for values 1 and 5 and the test "> 3", the row
        // with 1 is found and All is false.
        switch (modifier) {
        case Predicate::Modifier::None:
            return QStringLiteral("NOT EXISTS (%1 AND (%2))").arg(inner, condition);
        case Predicate::Modifier::All:
            return QStringLiteral("NOT EXISTS (%1 AND NOT (%2))").arg(inner, condition);
        default:
            return QStringLiteral("EXISTS (%1 AND (%2))").arg(inner, condition);
        }
    }
    Operand lhs{column, false, {}};
    Operand rhs;
    // The right-hand path starts at the fetched object even when the left side is inside a
    // subquery. The subquery can refer to the outer aliases, and the joins go to the outer
    // statement.
    if (node->rhs.kind == Predicate::Expression::KeyPath) {
        int rhsToMany = -1;
        if (!columnFor(m_top, node->rhs.keyPath.split(QLatin1Char('.')), 0, &rhs.sql, &rhsToMany) ||
            rhsToMany >= 0) {
            fail(QStringLiteral("unsupported key path %1").arg(node->rhs.keyPath));
            return QStringLiteral("0");
        }
    } else {
        rhs.constant = true;
        rhs.value = node->rhs.value;
    }
    return compareOperands(node, lhs, rhs);
}

// A case- and diacritic-insensitive CONTAINS on a searchable attribute: the search index names
// the rows whose text holds every trigram of the folded search text, and only those are compared
// (by the same comparison as anywhere else, so the answer is the same as without the index), with
// the rows saved since the index last caught up.
// Search texts of fewer than three characters have no trigram and compare every row.
QString SqlQueryBuilder::searchThroughIndex(const Node* node, const Scope& scope,
                                            const AttributeDescription* attribute, const QString& column) {
    // Both options must be set and no others, since the index is asked with text folded in both
    // ways. An empty result means that the ordinary comparison has to be used.
    constexpr int folding = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;
    if (m_searchIndexUse == SearchIndexUse::Never ||
        (m_searchIndexUse == SearchIndexUse::ForDeferredTexts && !attribute->deferred) ||
        node->op != Op::Contains || node->options != folding || !attribute->searchable ||
        node->rhs.kind == Predicate::Expression::KeyPath || node->rhs.value.typeId() != QMetaType::QString)
        return {};
    const PersistentStore::Table* table = m_store->layout(scope.entity).table;
    if (!table || table->searchName.isEmpty())
        return {};
    const QString needle = node->rhs.value.toString();
    if (needle.isNull())
        return {};
    // Split by code points and not by UTF-16 units, so a character outside the basic plane counts
    // as one and is not cut in half.
    const QList<uint> folded = ValueComparison::fold(needle, folding).toUcs4();
    if (folded.size() < 3)
        return {};
    QStringList trigrams;
    // A folded text "cafe" gives "caf" and "afe". Repeats are dropped, so "aaaa" asks for "aaa"
    // once.
    for (qsizetype i = 0; i + 3 <= folded.size(); ++i) {
        QString trigram = QString::fromUcs4(reinterpret_cast<const char32_t*>(folded.constData() + i), 3);
        // Each trigram becomes a quoted string of the full-text query, where a quote is written
        // twice. Without the quoting, spaces and signs in the search text would be read as query
        // syntax.
        trigram.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        trigram = QLatin1Char('"') + trigram + QLatin1Char('"');
        if (!trigrams.contains(trigram))
            trigrams << trigram;
    }
    const QString query =
        QStringLiteral("{%1} : (%2)").arg(attribute->name, trigrams.join(QStringLiteral(" AND ")));
    // Binding starts only after the last early return, so falling back to the ordinary comparison
    // leaves no unused value behind. The search text is bound unfolded, as br_strop is given the
    // folding options.
    const QString match = bind(query);
    const QString text = bind(needle);
    const int contains = int(ValueComparison::StringOperation::Contains);
    // Rows saved since the index last caught up are candidates too.
    const QString candidates =
        QStringLiteral("SELECT rowid FROM %1 WHERE %1 MATCH %2 UNION ALL SELECT pk FROM %3 "
                       "WHERE pk > %4")
            .arg(PersistentStore::quoted(table->searchName), match, PersistentStore::quoted(table->name),
                 bind(table->searchIndexedUpTo));
    // A column of the row itself is compared where the row is read; show notes in the side table
    // are read only for the candidates, never joined to every row.
    if (!attribute->deferred)
        return QStringLiteral("(%1.pk IN (%2) AND br_strop(%3, %4, %5, %6))")
            .arg(scope.alias, candidates)
            .arg(contains)
            .arg(folding)
            .arg(column, text);
    // The side table is read by pk for the candidates alone, and a row without a side row does not
    // match. The column passed in is not used here, because it names the row's own table.
    return QStringLiteral(
               "%1.pk IN (SELECT r.pk FROM %2 r WHERE r.pk IN (%3) AND br_strop(%4, %5, r.%6, %7))")
        .arg(scope.alias, PersistentStore::quoted(table->extName), candidates)
        .arg(contains)
        .arg(folding)
        .arg(PersistentStore::quoted(attribute->name), text);
}

QString SqlQueryBuilder::compareOperands(const Node* node, const Operand& lhs, const Operand& rhsIn) {
    Operand rhs = rhsIn;
    // Binds a constant when its text is first needed and keeps the placeholder in the operand.
    // Null constants and lists are written in other ways below and so never bind an unused value.
    auto sqlOf = [this](Operand& o) {
        if (o.constant && o.sql.isEmpty())
            o.sql = bind(o.value);
        return o.sql;
    };
    const int options = node->options;
    switch (node->op) {
    case Op::Equal:
    case Op::NotEqual: {
        const bool equal = node->op == Op::Equal;
        if (rhs.isNull())
            return lhs.sql + (equal ? QStringLiteral(" IS NULL") : QStringLiteral(" IS NOT NULL"));
        // IS makes two NULLs equal and gives 0 or 1, never NULL, when only one side is NULL. Each
        // operand appears twice in the text but is bound once, thanks to the numbered
        // placeholders.
        if (options) {
            const QString l = lhs.sql, r = sqlOf(rhs);
            const QString test =
                QStringLiteral("(%1 IS %2 OR br_strop(0, %3, %1, %2))").arg(l, r).arg(options);
            return equal ? test : QStringLiteral("NOT ") + test;
        }
        // Against a constant, a NULL column would make "=" yield NULL, and NOT around it would
        // still be NULL. The added IS NOT NULL turns that into 0, so the negation holds. Two key
        // paths use IS, under which two NULLs are equal.
        if (equal) {
            if (rhs.constant)
                return QStringLiteral("(%1 = %2 AND %1 IS NOT NULL)").arg(lhs.sql, sqlOf(rhs));
            return QStringLiteral("%1 IS %2").arg(lhs.sql, sqlOf(rhs));
        }
        // With IS NOT, a NULL column counts as different from any constant that is not null; "<>"
        // would leave such rows out.
        return QStringLiteral("%1 IS NOT %2").arg(lhs.sql, sqlOf(rhs));
    }
    case Op::Less:
    case Op::LessOrEqual:
    case Op::Greater:
    case Op::GreaterOrEqual: {
        // Nothing is less or greater than null, and "0" rather than NULL keeps a surrounding NOT
        // true.
        if (rhs.isNull())
            return QStringLiteral("0");
        static const char* const symbols[] = {"<", "<=", ">", ">="};
        // Relies on the four ordering operators standing together in the enum in this order:
        // Greater is two after Less and so picks ">".
        const QString symbol = QLatin1String(symbols[int(node->op) - int(Op::Less)]);
        QString test = QStringLiteral("(%1 %2 %3 AND %1 IS NOT NULL").arg(lhs.sql, symbol, sqlOf(rhs));
        if (!rhs.constant)
            test += QStringLiteral(" AND %1 IS NOT NULL").arg(rhs.sql);
        return test + QLatin1Char(')');
    }
    case Op::In: {
        // IN without a constant list is treated as equality, with the options kept. This also
        // covers a value tested against a key path.
        if (!rhs.constant || !ValueComparison::isList(rhs.value)) {
            Node equal = *node;
            equal.op = Op::Equal;
            return compareOperands(&equal, lhs, rhs);
        }
        SqliteJsonList list;
        for (const QVariant& element : ValueComparison::toList(rhs.value)) {
            // Nulls in the list are passed over, so a NULL column is in no list, even one that
            // contains null.
            if (!element.isValid() || element.isNull())
                continue;
            // Elements are written in the form in which columns are compared: objects as primary
            // keys and booleans as 1 or 0. Booleans are tested before numbers so that they take
            // this form.
            if (auto id = ValueComparison::objectID(element))
                list.append(id->primaryKey());
            else if (element.typeId() == QMetaType::QString)
                list.append(QStringView(*static_cast<const QString*>(element.constData())));
            else if (element.typeId() == QMetaType::Bool)
                list.append(qint64(element.toBool() ? 1 : 0));
            else if (auto n = ValueComparison::number(element)) {
                // Integers are appended as 64-bit values and not through the general number, as a
                // double cannot hold each integer above 2^53 exactly.
                if (element.typeId() == QMetaType::Int || element.typeId() == QMetaType::LongLong)
                    list.append(element.toLongLong());
                else
                    list.append(*n);
            } else
                list.append(element.toString());
        }
        // Reached for an empty list and for one that holds only nulls; neither can match.
        if (list.isEmpty())
            return QStringLiteral("0");
        const QString json = bind(list.text());
        // With options the elements are compared one by one through br_strop, which no column
        // index can speed up. Without them, plain IN is enough.
        if (options)
            return QStringLiteral("EXISTS (SELECT 1 FROM json_each(%1) e WHERE br_strop(0, %2, %3, e.value))")
                .arg(json)
                .arg(options)
                .arg(lhs.sql);
        return QStringLiteral("(%1 IS NOT NULL AND %1 IN (SELECT value FROM json_each(%2)))")
            .arg(lhs.sql, json);
    }
    default: {
        int op = 0;
        switch (node->op) {
        case Op::BeginsWith:
            op = int(ValueComparison::StringOperation::BeginsWith);
            break;
        case Op::EndsWith:
            op = int(ValueComparison::StringOperation::EndsWith);
            break;
        case Op::Contains:
            op = int(ValueComparison::StringOperation::Contains);
            break;
        case Op::Like:
            op = int(ValueComparison::StringOperation::Like);
            break;
        // Only Matches is left here, as the outer switch has dealt with the remaining operators.
        default:
            op = int(ValueComparison::StringOperation::Matches);
            break;
        }
        Operand l = lhs;
        const QString ls = sqlOf(l);
        return QStringLiteral("br_strop(%1, %2, %3, %4)").arg(op).arg(options).arg(ls, sqlOf(rhs));
    }
    }
}

// The excluded keys come last, to agree with the number given to them when the statement is built:
// after three predicate values they are ?4.
QVariantList SqlQueryBuilder::bindings() const {
    return m_bindings + m_exclusionBinding;
}

// A limit of 0 or less means no limit. With keysOnly the result has two columns in both forms, the
// pk and the entity code; the code is a constant where only one entity is possible.
QString SqlQueryBuilder::selectSql(int limit, bool keysOnly) const {
    const PersistentStore::Table* table = m_store->layout(m_entity).table;
    if (!keysOnly)
        return buildSelect(limit, table->selectList, true);
    // A table that holds one entity alone needs no column for the entity: the keys then come from
    // an index that covers the conditions and the order, without reading the rows.
    if (m_entity == m_entity->root() && m_entity->selfAndDescendants().size() == 1)
        return buildSelect(limit, QStringLiteral("t0.pk, %1").arg(m_store->layout(m_entity).code), true);
    return buildSelect(limit, QStringLiteral("t0.pk, t0.Z_ENT"), true);
}

// Gives the keys that the matching rows refer to, each once and in no set order. NULL is among
// them if a matching row has an empty relationship.
QString SqlQueryBuilder::distinctToOneSql(const RelationshipDescription* relationship) const {
    return buildSelect(0, QStringLiteral("DISTINCT t0.%1").arg(PersistentStore::quoted(relationship->name)),
                       false);
}

// Starts from the destination rows and asks for each whether a matching row points to it. Unlike
// the DISTINCT form, it yields no NULL and no key without a row. The inner statement refers to d
// and is valid only inside this one.
QString SqlQueryBuilder::toOneTargetsSql(const RelationshipDescription* relationship) const {
    const PersistentStore::Table* destination = m_store->layout(relationship->destination).table;
    const QString inner =
        buildSelect(0, QStringLiteral("1"), false,
                    QStringLiteral("t0.%1 = d.pk").arg(PersistentStore::quoted(relationship->name)));
    return QStringLiteral("SELECT d.pk FROM %1 d WHERE EXISTS (%2)")
        .arg(PersistentStore::quoted(destination->name), inner);
}

QString SqlQueryBuilder::keysTestingEveryRowSql(int limit) const {
    return buildSelect(limit, QStringLiteral("t0.pk"), false, {}, true);
}

// Puts the parts together without changing the builder, so several statements can be taken from
// one builder and run with the same bindings. Joins are included even when nothing is ordered,
// since the conditions may use their aliases.
QString SqlQueryBuilder::buildSelect(int limit, const QString& columns, bool ordered,
                                     const QString& extraCondition, bool testEveryRow) const {
    const PersistentStore::Table* table = m_store->layout(m_entity).table;
    QString sql = QStringLiteral("SELECT %1 FROM %2 t0").arg(columns, PersistentStore::quoted(table->name));
    if (!m_top.joins.isEmpty())
        sql += QLatin1Char(' ') + m_top.joins.join(QLatin1Char(' '));
    QStringList conditions;
    const QString filter = subentityFilter(QStringLiteral("t0"), m_entity, m_includeSubentities);
    if (!filter.isEmpty())
        conditions << filter;
    // In a CASE the conditions are no plan's index: every row is read, and an OR stops at its first
    // true part.
    if (!m_where.isEmpty())
        conditions << (testEveryRow ? QStringLiteral("CASE WHEN (%1) THEN 1 ELSE 0 END").arg(m_where)
                                    : QLatin1Char('(') + m_where + QLatin1Char(')'));
    // The number is fixed only now, one past the values bound by the predicate, which makes the
    // order of setPredicate and setExcludedKeys irrelevant.
    if (!m_exclusion.isEmpty())
        conditions << m_exclusion.arg(m_bindings.size() + 1);
    if (!extraCondition.isEmpty())
        conditions << extraCondition;
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    if (ordered && !m_order.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + m_order;
    if (limit > 0)
        sql += QStringLiteral(" LIMIT ") + QString::number(limit);
    return sql;
}

QString SqlQueryBuilder::countSql() const {
    // Counting rows counts objects, because each join is made on a pk and cannot multiply a row.
    return buildSelect(0, QStringLiteral("COUNT(*)"), false);
}
