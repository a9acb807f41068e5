#pragma once

#include <QString>

#include <optional>

// The crash-safe table of playing positions in the user defaults ("TemporaryPlaybackPositions",
// episode hash to whole seconds): written every 30 seconds while an episode plays, removed once
// the position is in the store, and preferred over the stored position when an episode resumes.
class TemporaryPlaybackPositions {
public:
    static std::optional<double> positionFor(const QString& hash);
    static void save(const QString& hash, qint64 seconds);
    static void remove(const QString& hash);
};
