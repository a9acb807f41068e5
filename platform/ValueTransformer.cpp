/*
 * Keeps the process-wide list of named transformers behind one mutex. Registration, removal and
 * lookup search it by exact name, and its order is the order in which the names are reported.
 */
#include "ValueTransformer.h"

#include <QMutex>

#include <utility>
#include <vector>

namespace {

struct Registry {
    QMutex mutex;
    std::vector<std::pair<QString, std::shared_ptr<ValueTransformer>>> entries;
};

// Built on first use, so a static initialiser of another file can register too.
Registry& registry() {
    static Registry instance;
    return instance;
}

} // namespace

ValueTransformer::~ValueTransformer() = default;

QVariant ValueTransformer::reverseTransformedValue(const QVariant& value) const {
    Q_UNUSED(value);
    return {};
}

void ValueTransformer::setValueTransformer(std::shared_ptr<ValueTransformer> transformer,
                                           const QString& name) {
    Registry& r = registry();
    QMutexLocker locker(&r.mutex);
    for (auto it = r.entries.begin(); it != r.entries.end(); ++it) {
        if (it->first != name)
            continue;
        if (transformer)
            it->second = std::move(transformer);
        else
            r.entries.erase(it);
        // Must leave here: erase() has invalidated the iterator, and a name occurs at most once.
        return;
    }
    if (transformer)
        r.entries.emplace_back(name, std::move(transformer));
}

ValueTransformer* ValueTransformer::valueTransformerForName(const QString& name) {
    Registry& r = registry();
    QMutexLocker locker(&r.mutex);
    // The pointer is borrowed: the registry's share may go when the name is replaced or removed.
    for (const auto& entry : r.entries)
        if (entry.first == name)
            return entry.second.get();
    return nullptr;
}

QStringList ValueTransformer::valueTransformerNames() {
    Registry& r = registry();
    QMutexLocker locker(&r.mutex);
    QStringList names;
    for (const auto& entry : r.entries)
        names.append(entry.first);
    return names;
}
