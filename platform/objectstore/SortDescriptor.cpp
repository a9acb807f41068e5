#include "SortDescriptor.h"

#include "ManagedObject.h"
#include "ValueComparison.h"

#include <algorithm>

int SortDescriptor::compare(const ManagedObject* a, const ManagedObject* b) const {
    const int c = ValueComparison::sortCompare(a->valueForKeyPath(m_keyPath), b->valueForKeyPath(m_keyPath),
                                               m_caseInsensitive);
    return m_ascending ? c : -c;
}

int SortDescriptor::compare(const QList<SortDescriptor>& descriptors, const ManagedObject* a, const ManagedObject* b) {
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
        std::stable_sort(keyed.begin(), keyed.end(), [&d](const auto& x, const auto& y) {
            const int c = ValueComparison::sortCompare(x.first, y.first, d.caseInsensitive());
            return d.ascending() ? c < 0 : c > 0;
        });
        for (qsizetype i = 0; i < objects.size(); ++i)
            objects[i] = keyed[i].second;
        return;
    }
    std::stable_sort(objects.begin(), objects.end(),
                     [&descriptors](const ManagedObject* x, const ManagedObject* y) { return compare(descriptors, x, y) < 0; });
}
