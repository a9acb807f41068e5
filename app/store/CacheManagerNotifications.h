#pragma once

#include <QString>

// The notifications the download manager (CacheManager) posts on the default notification center,
// by the names the windows, the store, playback and plug-ins observe. The manager is their object;
// each is posted from one place.
namespace CacheManagerNotifications {

inline const QString kDidStartCaching = QStringLiteral("CacheManagerDidStartCachingNotification");
inline const QString kDidAddEpisodeToCachingQueue =
    QStringLiteral("CacheManagerDidAddEpisodeToCachingQueueNotification");
// User info: kEpisodeKey.
inline const QString kDidStartCachingEpisode =
    QStringLiteral("CacheManagerDidStartCachingEpisodeNotification");
// Every 0.2 seconds while downloads run.
inline const QString kDidUpdate = QStringLiteral("CacheManagerDidUpdateNotification");
// After every ended download; user info: kEpisodeKey.
inline const QString kDidFinishCachingEpisode =
    QStringLiteral("CacheManagerDidFinishCachingEpisodeNotification");
inline const QString kDidEndCaching = QStringLiteral("CacheManagerDidEndCachingNotification");
// Downloads were removed; user info: kEpisodeKey when one episode's file went.
inline const QString kDidClearCache = QStringLiteral("CacheManagerDidClearCacheNotification");
inline const QString kDidUpdateFileReflectors =
    QStringLiteral("CacheManagerDidUpdateFileReflectorsNotification");

// The episode (a ManagedObject*) the notification is about.
inline const QString kEpisodeKey = QStringLiteral("episode");

} // namespace CacheManagerNotifications
