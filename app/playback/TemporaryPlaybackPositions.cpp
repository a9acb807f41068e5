#include "TemporaryPlaybackPositions.h"

#include "UserDefaults.h"

namespace {
const QString kTemporaryPlaybackPositions = QStringLiteral("TemporaryPlaybackPositions");
} // namespace

std::optional<double> TemporaryPlaybackPositions::positionFor(const QString& hash) {
    const QVariantMap temporary =
        UserDefaults::standardUserDefaults().dictionaryForKey(kTemporaryPlaybackPositions);
    const auto it = temporary.constFind(hash);
    if (it == temporary.constEnd())
        return std::nullopt;
    return it->toDouble();
}

void TemporaryPlaybackPositions::save(const QString& hash, qint64 seconds) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    QVariantMap temporary = defaults.dictionaryForKey(kTemporaryPlaybackPositions);
    temporary.insert(hash, seconds);
    defaults.setObject(kTemporaryPlaybackPositions, temporary);
    defaults.synchronize();
}

void TemporaryPlaybackPositions::remove(const QString& hash) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    QVariantMap temporary = defaults.dictionaryForKey(kTemporaryPlaybackPositions);
    if (temporary.remove(hash) == 0)
        return;
    defaults.setObject(kTemporaryPlaybackPositions, temporary);
    defaults.synchronize();
}
