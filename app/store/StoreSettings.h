#pragma once

#include <QString>

class CDFeed;

// The settings of a subscription, stored with the feed and falling back to the user default of
// the same key (CDFeed::boolForKey and its kin): the keys they are stored under and typed reading
// with their defaults. The preferences and the subscription sheet bind their controls to these
// keys; everyone else reads and writes through the functions below.
namespace StoreSettings {

// The column the feed's episodes are sorted by.
inline const QString kFeedSortKey = QStringLiteral("FeedSortKey");
// The feed's episode order; "OlderFirst" lists the oldest first, anything else the newest.
inline const QString kFeedSortOrder = QStringLiteral("FeedSortOrder");
inline const QString kFeedSortOrderOlderFirst = QStringLiteral("OlderFirst");
inline const QString kFeedSortOrderNewerFirst = QStringLiteral("NewerFirst");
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

// Each reads the feed's own value, else the user default (the stored value, else the
// application's registered default, else off, 0 or empty); without a feed, the user default.
// The setters store the feed's own value.
QString feedSortKey(const CDFeed* feed);
void setFeedSortKey(CDFeed* feed, const QString& key);
bool feedSortsOlderFirst(const CDFeed* feed);
void setFeedSortsOlderFirst(CDFeed* feed, bool olderFirst);
qint64 autoRefresh(const CDFeed* feed);
bool autoDeleteNewsMode(const CDFeed* feed);
bool autoDeleteAfterMarkedAsPlayed(const CDFeed* feed);
bool showUnavailableEpisodes(const CDFeed* feed);
void setShowUnavailableEpisodes(CDFeed* feed, bool show);
// Whether new episodes of this kind are downloaded.
bool autoCacheNewEpisodes(const CDFeed* feed, bool video);

} // namespace StoreSettings
