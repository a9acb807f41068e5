/*
 * Keeps playing positions as one dictionary in the user defaults, so each change reads the whole
 * table, alters one entry and writes it back.
 */
#include "TemporaryPlaybackPositions.h"

#include "PlaybackSettings.h"
#include "UserDefaults.h"

std::optional<double> TemporaryPlaybackPositions::positionFor(const QString& hash) {
    const QVariantMap temporary =
        UserDefaults::standardUserDefaults().dictionaryForKey(PlaybackSettings::kTemporaryPlaybackPositions);
    const auto it = temporary.constFind(hash);
    // A missing entry differs from a saved 0: the first gives nullopt, the second 0.0, so a caller
    // can tell "no position" from "at the start".
    if (it == temporary.constEnd())
        return std::nullopt;
    return it->toDouble();
}

void TemporaryPlaybackPositions::save(const QString& hash, qint64 seconds) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    QVariantMap temporary = defaults.dictionaryForKey(PlaybackSettings::kTemporaryPlaybackPositions);
    temporary.insert(hash, seconds);
    defaults.setObject(PlaybackSettings::kTemporaryPlaybackPositions, temporary);
    defaults.synchronize();
}

void TemporaryPlaybackPositions::remove(const QString& hash) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    QVariantMap temporary = defaults.dictionaryForKey(PlaybackSettings::kTemporaryPlaybackPositions);
    // With no entry removed the table is unchanged, so the write and the synchronize are skipped.
    if (temporary.remove(hash) == 0)
        return;
    defaults.setObject(PlaybackSettings::kTemporaryPlaybackPositions, temporary);
    defaults.synchronize();
}
