/*
 * Orders objects in memory by one or more key paths. The value comparison is shared: it uses a
 * named comparator from a process-wide, mutex-guarded registry, or the store-like default when no
 * name is set or found. Comparing two objects reads their values and then applies the direction,
 * and a list of descriptors is tried in turn until one tells the objects apart. A name is looked
 * up at each comparison, so a comparator may be registered after the descriptor that names it.
 */
#include "SortDescriptor.h"

#include "ManagedObject.h"
#include "ValueComparison.h"

#include <QHash>
#include <QMutex>

#include <algorithm>

namespace {

struct ComparatorRegistry {
    QMutex mutex;
    QHash<QString, SortDescriptor::Comparator> comparators;
};

ComparatorRegistry& comparatorRegistry() {
    // Built on first use, so a registration made during static initialization already finds it.
    static ComparatorRegistry registry;
    return registry;
}

} // namespace

SortDescriptor SortDescriptor::withComparator(const QString& keyPath, bool ascending,
                                              const QString& comparatorName) {
    SortDescriptor descriptor(keyPath, ascending);
    descriptor.m_comparatorName = comparatorName;
    return descriptor;
}

void SortDescriptor::registerComparator(const QString& name, Comparator comparator) {
    ComparatorRegistry& registry = comparatorRegistry();
    QMutexLocker locker(&registry.mutex);
    registry.comparators.insert(name, std::move(comparator));
}

int SortDescriptor::compareValues(const QVariant& a, const QVariant& b) const {
    if (!m_comparatorName.isEmpty()) {
        // The function is copied out under the lock and called after its release: a comparator
        // that registers another would otherwise deadlock on this mutex.
        Comparator comparator;
        {
            ComparatorRegistry& registry = comparatorRegistry();
            QMutexLocker locker(&registry.mutex);
            comparator = registry.comparators.value(m_comparatorName);
        }
        if (comparator)
            return comparator(a, b);
    }
    return ValueComparison::sortCompare(a, b, m_caseInsensitive);
}

int SortDescriptor::compare(const ManagedObject* a, const ManagedObject* b) const {
    const int c = compareValues(a->valueForKeyPath(m_keyPath), b->valueForKeyPath(m_keyPath));
    return m_ascending ? c : -c;
}

int SortDescriptor::compare(const QList<SortDescriptor>& descriptors, const ManagedObject* a,
                            const ManagedObject* b) {
    for (const SortDescriptor& d : descriptors)
        if (const int c = d.compare(a, b))
            return c;
    return 0;
}

void SortDescriptor::sort(QList<ManagedObject*>& objects, const QList<SortDescriptor>& descriptors) {
    if (descriptors.isEmpty() || objects.size() < 2)
        return;
    if (descriptors.size() == 1 && !descriptors.first().key().contains(QLatin1Char('.'))) {
        // One plain key: read each value once instead of at every comparison.
        const SortDescriptor& d = descriptors.first();
        QList<std::pair<QVariant, ManagedObject*>> keyed;
        keyed.reserve(objects.size());
        for (ManagedObject* o : objects)
            keyed.append({o->value(d.key()), o});
        // Descending order tests c > 0 rather than reversing the result, so objects with equal
        // values keep their earlier order in both directions.
        std::stable_sort(keyed.begin(), keyed.end(), [&d](const auto& x, const auto& y) {
            const int c = d.compareValues(x.first, y.first);
            return d.ascending() ? c < 0 : c > 0;
        });
        for (qsizetype i = 0; i < objects.size(); ++i)
            objects[i] = keyed[i].second;
        return;
    }
    std::stable_sort(objects.begin(), objects.end(),
                     [&descriptors](const ManagedObject* x, const ManagedObject* y) {
                         return compare(descriptors, x, y) < 0;
                     });
}
