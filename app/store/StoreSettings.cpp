/*
 * Reads and writes subscription settings as typed values. Each reader goes through one of three
 * helpers that ask the feed when there is one and the shared user defaults otherwise; the setters
 * write to the feed directly, so they need a non-null feed.
 */
#include "StoreSettings.h"

#include "CDFeed.h"
#include "UserDefaults.h"

namespace StoreSettings {

namespace {

bool feedBool(const CDFeed* feed, const QString& key) {
    return feed ? feed->boolForKey(key) : UserDefaults::standardUserDefaults().boolForKey(key);
}

qint64 feedInteger(const CDFeed* feed, const QString& key) {
    return feed ? feed->integerForKey(key) : UserDefaults::standardUserDefaults().integerForKey(key);
}

QString feedString(const CDFeed* feed, const QString& key) {
    return feed ? feed->stringForKey(key) : UserDefaults::standardUserDefaults().stringForKey(key);
}

} // namespace

QString feedSortKey(const CDFeed* feed) {
    return feedString(feed, kFeedSortKey);
}

// The parameter key is the value being stored, a column name; setString takes the value first and
// the settings key second.
void setFeedSortKey(CDFeed* feed, const QString& key) {
    feed->setString(key, kFeedSortKey);
}

// Just an exact match counts: an empty or unknown stored order reads as newest first.
bool feedSortsOlderFirst(const CDFeed* feed) {
    return feedString(feed, kFeedSortOrder) == kFeedSortOrderOlderFirst;
}

void setFeedSortsOlderFirst(CDFeed* feed, bool olderFirst) {
    feed->setString(olderFirst ? kFeedSortOrderOlderFirst : kFeedSortOrderNewerFirst, kFeedSortOrder);
}

qint64 autoRefresh(const CDFeed* feed) {
    return feedInteger(feed, kAutoRefresh);
}

bool autoDeleteNewsMode(const CDFeed* feed) {
    return feedBool(feed, kAutoDeleteNewsMode);
}

bool autoDeleteAfterMarkedAsPlayed(const CDFeed* feed) {
    return feedBool(feed, kAutoDeleteAfterMarkedAsPlayed);
}

bool showUnavailableEpisodes(const CDFeed* feed) {
    return feedBool(feed, kShowUnavailableEpisodes);
}

void setShowUnavailableEpisodes(CDFeed* feed, bool show) {
    feed->setBool(show, kShowUnavailableEpisodes);
}

bool autoCacheNewEpisodes(const CDFeed* feed, bool video) {
    return feedBool(feed, video ? kAutoCacheNewVideoEpisodes : kAutoCacheNewAudioEpisodes);
}

} // namespace StoreSettings
