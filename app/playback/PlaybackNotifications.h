#pragma once

#include <QString>

// The notifications playback posts on the default notification center, by their names that
// observers (windows, plug-ins) know. Each is posted from one place, with the engine or the
// session as its object and no user info.
namespace PlaybackNotifications {

// Posted by the engine (PlaybackManager).
inline const QString kDidStart = QStringLiteral("MPPlaybackManagerDidStartNotification");
inline const QString kDidChangeEpisode = QStringLiteral("MPPlaybackManagerDidChangeEpisodeNotification");
inline const QString kDidUpdate = QStringLiteral("MPPlaybackManagerDidUpdateNotification");
inline const QString kDidEnd = QStringLiteral("MPPlaybackManagerDidEndNotification");

// Posted by the session (AudioSession) once it restored the last run's episode and Up Next.
inline const QString kDidRestorePlayback = QStringLiteral("AudioSessionDidRestorePlaybackNotification");

} // namespace PlaybackNotifications
