#pragma once

#include "Predicate.h"
#include "SortDescriptor.h"

#include <QList>
#include <QString>

// What to fetch: an entity (with its sub-entities unless told otherwise), a predicate, an order
// and a limit. Fetches include the context's unsaved inserts, changes and deletions.
class FetchRequest {
public:
    FetchRequest() = default;
    explicit FetchRequest(const QString& entityName, const Predicate& predicate = {},
                          const QList<SortDescriptor>& sortDescriptors = {}, int fetchLimit = 0)
        : m_entityName(entityName), m_predicate(predicate), m_sort(sortDescriptors), m_limit(fetchLimit) {}

    const QString& entityName() const { return m_entityName; }
    void setEntityName(const QString& name) { m_entityName = name; }
    const Predicate& predicate() const { return m_predicate; }
    void setPredicate(const Predicate& predicate) { m_predicate = predicate; }
    const QList<SortDescriptor>& sortDescriptors() const { return m_sort; }
    void setSortDescriptors(const QList<SortDescriptor>& sort) { m_sort = sort; }
    // 0: no limit.
    int fetchLimit() const { return m_limit; }
    void setFetchLimit(int limit) { m_limit = limit; }
    bool includesSubentities() const { return m_includesSubentities; }
    void setIncludesSubentities(bool include) { m_includesSubentities = include; }
    // With true the objects come back as faults: nothing but their keys is read until they are used.
    bool returnsObjectsAsFaults() const { return m_asFaults; }
    void setReturnsObjectsAsFaults(bool asFaults) { m_asFaults = asFaults; }

private:
    QString m_entityName;
    Predicate m_predicate;
    QList<SortDescriptor> m_sort;
    int m_limit = 0;
    bool m_includesSubentities = true;
    bool m_asFaults = false;
};
