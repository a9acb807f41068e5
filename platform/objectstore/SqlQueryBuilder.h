#pragma once

#include "Predicate.h"
#include "SortDescriptor.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class EntityDescription;
class PersistentStore;
struct AttributeDescription;
struct RelationshipDescription;

// Turns a fetch (entity, predicate, order, keys to leave out) into one SELECT with bound values.
// Every condition it writes yields 0 or 1 (never NULL), so NOT, AND and OR answer as the
// in-memory evaluation does; string operations run through the same code as in memory.
class SqlQueryBuilder {
public:
    SqlQueryBuilder(PersistentStore* store, const EntityDescription* entity, bool includeSubentities);

    // Which searched texts are looked up in the search index; the others are compared in every row
    // the other conditions leave. Set before the predicate.
    enum class SearchIndexUse { Always, ForDeferredTexts, Never };
    void setSearchIndexUse(SearchIndexUse use) { m_searchIndexUse = use; }
    bool setPredicate(const Predicate& predicate);
    bool setSortDescriptors(const QList<SortDescriptor>& descriptors);
    void setExcludedKeys(const QList<qint64>& keys);

    // The full rows (Table::selectList), or only the key and entity code.
    QString selectSql(int limit, bool keysOnly) const;
    QString countSql() const;
    // The keys of the objects a to-one relationship of the matching objects points at, each once:
    // read from every matching object, or asked per target (settled by its first matching object).
    QString distinctToOneSql(const RelationshipDescription* relationship) const;
    QString toOneTargetsSql(const RelationshipDescription* relationship) const;
    // The keys of the matching objects, every row tested in turn: slower than following the search
    // index to few matches, faster for many (each row stops at its first matching text). With a
    // limit, the scan stops at that many matches.
    QString keysTestingEveryRowSql(int limit = 0) const;
    QVariantList bindings() const;
    const QString& errorString() const { return m_error; }

private:
    struct Scope {
        QString alias;
        const EntityDescription* entity = nullptr;
        QStringList joins;
        QHash<QString, QString> aliases; // key-path prefix or "ext:<alias>" -> alias
    };
    struct Operand {
        QString sql;
        bool constant = false;
        QVariant value;
        bool isNull() const;
    };

    QString buildSelect(int limit, const QString& columns, bool ordered, const QString& extraCondition = {},
                        bool testEveryRow = false) const;
    QString compileNode(const Predicate::Node* node, Scope& scope);
    QString compileComparison(const Predicate::Node* node, Scope& scope, const QStringList& lhsPath,
                              int start, Predicate::Modifier modifier);
    QString searchThroughIndex(const Predicate::Node* node, const Scope& scope,
                               const AttributeDescription* attribute, const QString& column);
    QString compareOperands(const Predicate::Node* node, const Operand& lhs, const Operand& rhs);
    bool columnFor(Scope& scope, const QStringList& path, int start, QString* sql, int* toManyAt);
    QString bind(const QVariant& value);
    QString subentityFilter(const QString& alias, const EntityDescription* entity,
                            bool includeSubentities) const;
    QString nextAlias(const QString& prefix) { return prefix + QString::number(++m_aliasCounter); }
    bool fail(const QString& message);

    PersistentStore* m_store;
    const EntityDescription* m_entity;
    bool m_includeSubentities;
    Scope m_top;
    QString m_where;
    QString m_order;
    QString m_exclusion;
    QVariantList m_bindings;
    QVariantList m_exclusionBinding;
    QString m_error;
    int m_aliasCounter = 0;
    SearchIndexUse m_searchIndexUse = SearchIndexUse::Always;
};
