#pragma once

#include "BRFeed.h"
#include "Error.h"
#include "OPMLWriter.h"
#include "ObjectID.h"
#include "SubscriptionRefreshRun.h"
#include "Url.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <memory>

class BRFeedParser;
class BRPagedFeedParser;
class CDEpisode;
class CDFeed;
class OperationQueue;
class StoreSubscriptions;
class SubscriptionAutoDownloads;
class SubscriptionFeedMerge;
class SubscriptionImport;
class SubscriptionMergeQueue;
class SubscriptionCloud;
class SubscriptionDownloads;
class UserNotificationCenter;

// Keeps the subscribed feeds fresh and turns parsed feeds into subscriptions.
//
// A repeating 300-second timer and the application shell ask for a refresh of all feeds; the
// feeds due by their "AutoRefresh" interval are fetched on the parser queue (two at a time) with a
// conditional request and merged into the store on the main thread behind any running sync. Each
// merge adds the new episodes and announces each one, applies the feed's news mode, and every
// feed of a run then moves its unplayed episodes into its chosen list and asks for the automatic
// download of the newest day. A run ends when no feed of it is outstanding and the parser queue
// is empty: the store is saved, a sound plays and the time is recorded.
//
// Besides the refresh: subscribing a parsed feed or a URL, reloading one feed in full (every
// page), unsubscribing, the automatic downloads of one episode or of all feeds, and the OPML
// import and export. Main thread only.
class SubscriptionManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        QString formattedLastRefreshDate READ formattedLastRefreshDate NOTIFY formattedLastRefreshDateChanged)
    Q_PROPERTY(bool refreshing READ isRefreshing NOTIFY refreshingChanged)
public:
    // The notifications' names (each is also its stored string, "SubscriptionManager" + the
    // name); the payload keys are below the class.
    static const QString WillStartRefreshingFeedsNotification;
    static const QString DidStartRefreshingFeedsNotification;
    static const QString WillParseFeedNotification;
    static const QString DidAddEpisodesNotification;
    static const QString DidParseFeedNotification;
    static const QString DidFinishRefreshingFeedsNotification;

    static constexpr double kCheckInterval = 300.0;
    static constexpr double kRefreshCheckInterval = 0.5;

    // (success, the episodes added, the error of a failed fetch).
    using RefreshCompletion =
        std::function<void(bool success, const QList<CDEpisode*>& newEpisodes, const Error& error)>;
    // (the stored feed or null, the error of a failed fetch).
    using SubscribeCompletion = std::function<void(CDFeed* feed, const Error& error)>;

    // Made on first use on the main thread.
    static SubscriptionManager* sharedSubscriptionManager();
    // For tests: drops the instance (its timers and queue go with it).
    static void resetSharedSubscriptionManagerForTesting();
    // What the store manager is handed so that the store reaches the shared manager (for automatic
    // downloads and forced updates), made on first use.
    static std::shared_ptr<StoreSubscriptions> storeSubscriptions();

    // What the manager asks of the download manager and of the cloud sync, handed over by the
    // application's wiring; without them nothing is downloaded and no URL belongs to the cloud.
    void setDownloads(std::shared_ptr<SubscriptionDownloads> downloads);
    void setCloud(std::shared_ptr<SubscriptionCloud> cloud);
    // Where new episodes are announced; without one they are not.
    void setUserNotifications(std::shared_ptr<UserNotificationCenter> notifications);
    SubscriptionDownloads* downloads() const;
    // Whether the feed lives on the cloud service's web front end.
    bool urlIsBrimletCloudURL(const Url& url) const;

    OperationQueue* parserQueue() const { return m_parserQueue; }
    QTimer* checkTimer() const { return m_checkTimer; }

    // ---- refresh ----
    void refreshAllFeedsForce(bool force);
    void refreshAllFeedsForce(bool force, RefreshCompletion completion);
    void refreshAllFeedsForce(bool force, bool etagHandling, RefreshCompletion completion);
    void refreshFeeds(const QList<CDFeed*>& feeds, bool etagHandling, RefreshCompletion completion);
    void refreshFeed(CDFeed* feed, bool etagHandling, RefreshCompletion completion);
    void checkRefreshOperationsTimer();

    // A feed's "AutoRefresh" setting (stored as its number): how often the refresh fetches it.
    // Any other number fetches it at every refresh.
    enum class AutoRefresh : qint64 {
        Never = 1,
        Daily = 2, // once a calendar day
        Every12Hours = 3,
        Every6Hours = 4,
        Hourly = 5,
        Every15Minutes = 6,
    };

    // Whether a feed with this "AutoRefresh" tag, last updated then (invalid: never), is due now.
    static bool isFeedDue(qint64 autoRefresh, const QDateTime& lastUpdate, const QDateTime& now);

    // ---- merge ----
    // Merging parsed feeds into the stored ones (SubscriptionFeedMerge has it all).
    SubscriptionFeedMerge* feedMerge() const { return m_merge.get(); }
    bool autoDownloadEpisodesInFeed(CDFeed* feed);

    bool isRefreshing() const { return !m_refreshCheckTimer.isNull(); }
    double refreshProgress() const;
    QString formattedLastRefreshDate() const;
    QString formattedLastRefreshDateForFeed(CDFeed* feed) const;
    QList<Url> refreshingFeedURLs() const { return m_run.feedURLs; }
    Url refreshedURL() const { return m_run.refreshedURL; }
    qint64 numOfNewEpisodesAfterRefresh() const { return m_run.newEpisodes; }
    qint64 numTotalRefreshFeeds() const { return m_run.totalFeeds; }
    // Why the feed's last refresh failed, worded for the listener; empty once it succeeded.
    QString refreshFailure(const Url& sourceURL) const { return m_run.failures.value(sourceURL.string()); }

    // ---- subscribe, reload, unsubscribe ----
    CDFeed* subscribeParserFeed(const BRFeedPtr& parsed, bool autodownload, qint64 options);
    CDFeed* subscribeParserFeed(const BRFeedPtr& parsed) { return subscribeParserFeed(parsed, true, 0); }
    void subscribeFeedWithURL(const Url& url, qint64 options, SubscribeCompletion completion);
    void reloadContentOfFeed(CDFeed* feed, bool recoverArchivedEpisodes, RefreshCompletion completion);
    void unsubscribeFeed(CDFeed* feed);
    void autoDownloadAllFeedsAsynchronously();
    bool autoDownloadEpisode(CDEpisode* episode);

    // ---- OPML ----
    void importOPMLData(const QByteArray& data, std::function<void(int notAdded)> completion);
    QByteArray opmlData();
    // The OPML import and export and the imports of single URLs (SubscriptionImport has them all).
    SubscriptionImport* importer() const { return m_import; }

Q_SIGNALS:
    void formattedLastRefreshDateChanged();
    void refreshingChanged(bool refreshing);

private:
    SubscriptionManager();
    ~SubscriptionManager() override;
    void init();

    struct FeedFetch;
    // A feed joins the run (null when it has no address); its parser is made when it starts.
    std::shared_ptr<FeedFetch> registerFeedFetch(CDFeed* feed, bool etagHandling,
                                                 RefreshCompletion completion);
    void startFeedFetch(const std::shared_ptr<FeedFetch>& fetch);
    void startFeedFetchesInTurns(const std::shared_ptr<QList<std::shared_ptr<FeedFetch>>>& fetches,
                                 qsizetype next);
    void mergeFetchedFeed(const std::shared_ptr<FeedFetch>& fetch, const BRFeedPtr& parsed);
    void failFetchedFeed(const std::shared_ptr<FeedFetch>& fetch, const Error& error);
    void _finishParsingFeed(CDFeed* feed, const Url& url);
    void scheduleRefreshEndCheck();
    void scheduleMergeSave();
    void keepParser(const std::shared_ptr<void>& parser) { m_runningParsers.insert(parser.get(), parser); }
    void releaseParser(const void* parser) { m_runningParsers.remove(parser); }

    OperationQueue* m_parserQueue = nullptr;
    // The OPML import and export and the imports of single URLs.
    SubscriptionImport* m_import = nullptr;
    // Refreshed feeds parsed and waiting for their merge on the main thread.
    SubscriptionMergeQueue* m_merges = nullptr;
    QTimer* m_checkTimer = nullptr;
    QPointer<QTimer> m_refreshCheckTimer;
    QTimer* m_mergeSave = nullptr;
    // The feeds of the refresh run, its counts and its failures.
    SubscriptionRefreshRun m_run;
    // Parsers whose outcome has not arrived yet: a parser must outlive its delivery.
    QHash<const void*, std::shared_ptr<void>> m_runningParsers;
    // The automatic downloads, with the download manager's port.
    SubscriptionAutoDownloads* m_autoDownloads = nullptr;
    std::unique_ptr<SubscriptionFeedMerge> m_merge;
    std::shared_ptr<SubscriptionCloud> m_cloud;
};

// The payload keys of the subscription manager's notifications.
// WillParseFeedNotification: the feed's address (a Url).
inline const QString kSubscriptionURLKey = QStringLiteral("url");
// DidParseFeedNotification: the stored feed (a ManagedObject*).
inline const QString kSubscriptionFeedKey = QStringLiteral("feed");
// DidAddEpisodesNotification: the episodes added (a QList<ManagedObject*>).
inline const QString kSubscriptionEpisodesKey = QStringLiteral("episodes");
