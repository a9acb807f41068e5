#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <functional>

class ManagedObject;

// Orders objects by a key path (to-one relationships may be crossed). Nulls come first in
// ascending order, as in the store.
class SortDescriptor {
public:
    SortDescriptor() = default;
    SortDescriptor(const QString& keyPath, bool ascending = true, bool caseInsensitive = false)
        : m_keyPath(keyPath), m_ascending(ascending), m_caseInsensitive(caseInsensitive) {}

    const QString& key() const { return m_keyPath; }
    bool ascending() const { return m_ascending; }
    bool caseInsensitive() const { return m_caseInsensitive; }
    bool isNull() const { return m_keyPath.isEmpty(); }

    // A descriptor that compares its values with the comparison registered under that name (such
    // as "naturalCaseInsensitiveCompare:"); a name nobody registered compares as usual.
    static SortDescriptor withComparator(const QString& keyPath, bool ascending,
                                         const QString& comparatorName);
    const QString& comparatorName() const { return m_comparatorName; }
    using Comparator = std::function<int(const QVariant&, const QVariant&)>;
    static void registerComparator(const QString& name, Comparator comparator);
    // <0, 0 or >0 for two values of the key, before the direction is applied.
    int compareValues(const QVariant& a, const QVariant& b) const;

    // <0, 0 or >0 as a sorts before, with or after b.
    int compare(const ManagedObject* a, const ManagedObject* b) const;
    static int compare(const QList<SortDescriptor>& descriptors, const ManagedObject* a,
                       const ManagedObject* b);
    static void sort(QList<ManagedObject*>& objects, const QList<SortDescriptor>& descriptors);

    bool operator==(const SortDescriptor& o) const {
        return m_keyPath == o.m_keyPath && m_ascending == o.m_ascending &&
               m_caseInsensitive == o.m_caseInsensitive && m_comparatorName == o.m_comparatorName;
    }

private:
    QString m_keyPath;
    bool m_ascending = true;
    bool m_caseInsensitive = false;
    QString m_comparatorName;
};

Q_DECLARE_METATYPE(SortDescriptor)
