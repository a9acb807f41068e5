#pragma once

#include "Url.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class BREpisode;
class BRFeed;
class BRManagedObjectContext;
class BRMedia;
class CDEpisode;
class CDFeed;
class CDList;
class CDMedium;
class DatabaseManager;

// The store's operations on feeds and episodes: copying parsed values into stored objects,
// subscribing and unsubscribing, lookups, the subscriptions list's order, and an episode's played,
// starred, archived and position state with the side effects of each. Owned by the store manager,
// whose context, saving and neighbours it uses.
class StoreFeeds {
public:
    explicit StoreFeeds(DatabaseManager& manager) : m_manager(manager) {}
    StoreFeeds(const StoreFeeds&) = delete;
    StoreFeeds& operator=(const StoreFeeds&) = delete;

    // Option bits of subscribeFeed.
    enum SubscribeOption : qint64 {
        KeepEpisodeStateOption = 2, // new episodes stay unplayed (no newest-day rule)
        KeepFeedPlaceOption = 4,    // the feed keeps its place in the subscriptions list
    };

    // Copies parsed values onto stored objects (the subscription manager's merge uses them too).
    void _copyFeedValuesFrom(const BRFeed& parsed, CDFeed* feed);
    void _copyEpisodeValuesFrom(const BREpisode& parsed, CDEpisode* episode);
    void _copyMediumValuesFrom(const BRMedia& parsed, CDMedium* medium);
    // The stored episode of the parsed episode's objectHash, inserted when there is none, with
    // the parsed values and enclosures, in the feed. Null when that hash belongs to an episode
    // of another feed (logged and left alone).
    CDEpisode* addNewParserEpisode(const BREpisode& parsed, CDFeed* feed, bool* wasNew = nullptr);
    // The same for several parsed episodes with one lookup: the stored episode (or null) of each,
    // in order, and in wasNew whether each was inserted.
    QList<CDEpisode*> addNewParserEpisodes(const QList<std::shared_ptr<BREpisode>>& parsed, CDFeed* feed,
                                           QList<bool>* wasNew = nullptr);

    // Stores the parsed feed as a subscription and saves; null in, null out.
    CDFeed* subscribeFeed(const std::shared_ptr<BRFeed>& parsed, qint64 options = 0);
    // The feed stays stored with its episodes and settings.
    void unsubscribeFeed(CDFeed* feed);
    // Stores one episode of a feed the user does not subscribe to (kept parked); does not save.
    CDEpisode* addUnsubscribedFeed(const std::shared_ptr<BRFeed>& parsed,
                                   const std::shared_ptr<BREpisode>& episode);
    // Among the subscribed feeds only.
    bool feedExists(CDFeed* feed);
    CDFeed* feedWithSourceURL(const Url& url);
    CDFeed* feedWithTitle(const QString& title);

    // The subscriptions list's order.
    void _updateFeedOrderNums(const QList<CDFeed*>& feeds);
    void reorderFeedFromIndex(qint64 from, qint64 to);
    // With a comparison name ("naturalCaseInsensitiveCompare:") the key's values are compared by it.
    void sortFeedsByKey(const QString& key, bool ascending, const QString& comparatorName = {});

    // Played and starred with their side effects (payment events, sharing, downloads).
    void markEpisode(CDEpisode* episode, bool consumed);
    void markEpisodeAsStarred(CDEpisode* episode, bool starred);
    // Whole seconds, clamped to 0...2^31-1 (NaN gives 0); does not save.
    void setEpisodePosition(CDEpisode* episode, double seconds);
    // Archiving also marks played and removes the episode from Up Next, downloads and lists; saves.
    void setEpisodeArchived(CDEpisode* episode, bool archived);
    // Removes the episode from Up Next, downloads and lists, deletes it and saves.
    void deleteEpisode(CDEpisode* episode);

    CDEpisode* episodeWithObjectHash(const QString& objectHash);
    QList<CDEpisode*> episodesWithObjectHashes(const QStringList& objectHashes);
    CDEpisode* episodeWithGuid(const QString& guid);
    // Unplayed, unarchived episodes of subscribed, unparked feeds.
    quint64 numberOfAllUnseenEpisodes();
    QList<CDEpisode*> allUnseenEpisodesReverseOrder(bool ascending);

private:
    BRManagedObjectContext* objectContext() const;
    void save() const;
    QList<CDFeed*> feeds() const;
    QList<CDList*> lists() const;
    // addNewParserEpisode with the stored episodes of the hash looked up already.
    CDEpisode* addParserEpisode(const BREpisode& parsed, CDFeed* feed, const QList<CDEpisode*>& stored,
                                bool* wasNew);
    // The stored episodes of the parsed episodes' hashes, in one fetch.
    QHash<QString, QList<CDEpisode*>> storedEpisodesByHash(const QList<std::shared_ptr<BREpisode>>& parsed);
    // Removes the episode from Up Next, downloads and manual lists, saving nothing meanwhile. The
    // download of a starred episode stays unless the episode itself goes: then nothing would
    // name the file any more.
    enum class EpisodeStays { Yes, No };
    void removeReferencesToEpisode(CDEpisode* episode, EpisodeStays stays);

    DatabaseManager& m_manager;
};
