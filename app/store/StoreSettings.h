#pragma once

#include <QString>

// The settings of a subscription, stored with the feed and falling back to the user default of
// the same key (CDFeed::boolForKey and its kin): the keys they are stored under. The preferences,
// the subscription sheet, the refresh, the download manager and the sync read and write them
// under these keys.
namespace StoreSettings {

// The feed's episode order; "OlderFirst" lists the oldest first, anything else the newest.
inline const QString kFeedSortOrder = QStringLiteral("FeedSortOrder");
inline const QString kFeedSortOrderOlderFirst = QStringLiteral("OlderFirst");
// How often the refresh fetches the feed (SubscriptionManager::AutoRefresh, stored as its number).
inline const QString kAutoRefresh = QStringLiteral("AutoRefresh");
// Only the newest day's episodes stay unplayed and downloaded.
inline const QString kAutoDeleteNewsMode = QStringLiteral("AutoDeleteNewsMode");
// A download goes when its episode is marked as played.
inline const QString kAutoDeleteAfterMarkedAsPlayed = QStringLiteral("AutoDeleteAfterMarkedAsPlayed");
// Episodes the feed no longer lists stay (else a reload deletes them).
inline const QString kShowUnavailableEpisodes = QStringLiteral("ShowUnavailableEpisodes");
// New episodes are downloaded by their kind.
inline const QString kAutoCacheNewAudioEpisodes = QStringLiteral("AutoCacheNewAudioEpisodes");
inline const QString kAutoCacheNewVideoEpisodes = QStringLiteral("AutoCacheNewVideoEpisodes");

} // namespace StoreSettings
