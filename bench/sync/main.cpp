// Syncs a library of 500 subscribed feeds with 100,000 episodes, each in a state worth keeping,
// through the stand-in sync service on loopback:
//   - the first run of a device that holds the library (everything goes up),
//   - the first run of a second device with an empty store (everything comes down),
//   - a later run with 1,000 changed episodes, up from the first device and down into the second.
// For each it prints the wall time and the longest time the main thread did not get to its
// event loop.
#include "BRManagedObjectContext.h"
#include "BRSyncHandler.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "MainThread.h"
#include "OperationQueue.h"
#include "PersistentStore.h"
#include "StoreModel.h"
#include "SyncServiceStandIn.h"
#include "TempHome.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// The number of feeds is also the divisor for the episodes per feed: 100,000 episodes over 500
// feeds make 200 in each.
constexpr int kFeeds = 500;
int kEpisodes = 100000; // a first argument makes it smaller, for a quick look
constexpr int kChanges = 1000;
// Both devices sync with this one account and token, which is how the second receives what the
// first sent up.
const QString kAccount = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
const QString kToken = QStringLiteral("token");

void line(const QString& text) {
    std::printf("%s\n", qPrintable(text));
    // Flushed line by line, so that each figure shows as soon as it is known, even when the output
    // goes into a pipe or a file.
    std::fflush(stdout);
}

// The longest gap between turns of the main event loop while it runs.
class MainThreadWatch : public QObject {
public:
    // The timer can fire only when the event loop gets a turn, so work that holds the main thread
    // shows as a late tick. Ticks at 10, 12 and 50 ms give a longest gap of 38 ms. The interval is
    // not subtracted: an idle loop already shows about 2 ms.
    MainThreadWatch() {
        m_timer.setInterval(2);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.elapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
    }
    // Begins a fresh measurement. The clock restarts together with m_last at 0, so the first gap
    // counts from this call and nothing carries over from an earlier run.
    void start() {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    qint64 stop() {
        m_timer.stop();
        return m_longest;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// Declared ahead because the services point back at their device while the device creates them.
// The methods that reach into the device are defined after it.
struct Device;

// Counts the runs' errors; feeds subscribed elsewhere are subscribed here at once (no feed to
// fetch).
class BenchSyncServices : public BRSyncServices {
public:
    explicit BenchSyncServices(Device* device) : m_device(device) {}
    QDateTime currentServerDate() const override { return QDateTime::currentDateTimeUtc(); }
    void handleSyncError(int level, const Error& error) override;
    void saveMainContext() override;
    void subscribeFeedWithURL(const Url& url, qint64,
                              std::function<void(CDFeed*, const Error&)> completion) override;
    bool urlIsBrimletCloudURL(const Url&) const override { return false; }

private:
    Device* m_device;
};

// One simulated computer with its own folder, store, context and queue; two of them share nothing
// but the service. The services hold a raw pointer to the device, so it must stay at one address:
// it can be neither copied nor moved. Members are destroyed from the last to the first, which
// takes the context away before the store it was made from.
struct Device {
    std::unique_ptr<PersistentStore> store;
    std::unique_ptr<BRManagedObjectContext> context;
    std::unique_ptr<OperationQueue> queue;
    BRSyncEnvironment environment;
    std::vector<std::unique_ptr<BRSyncHandlerBase>> handlers;
    int errors = 0;

    Device(const QString& folder, const QString& serviceURL) {
        QDir().mkpath(folder);
        store = PersistentStore::open(QDir(folder).filePath(QStringLiteral("DataStore.sqlite")),
                                      StoreModel::model1(), nullptr);
        context = std::make_unique<BRManagedObjectContext>(store.get());
        queue = std::make_unique<OperationQueue>(QStringLiteral("sync"), 1);
        environment.mainContext = context.get();
        environment.documentsPath = folder;
        environment.serviceURL = serviceURL;
        environment.services = std::make_shared<BenchSyncServices>(this);
    }
    // Running operations may still use the handlers, so the queue has to be empty before they are
    // destroyed.
    ~Device() {
        queue->waitUntilAllOperationsAreFinished();
        handlers.clear();
    }
    // Kept apart from the constructor so that the first device can be filled before any handler
    // exists. Call it once for a device: a second call would add a second set of handlers, and
    // syncAll() would run both.
    void startSyncing() {
        handlers.push_back(std::make_unique<BRSyncEpisodeHandler>(environment));
        handlers.push_back(std::make_unique<BRSyncFeedHandler>(environment));
        handlers.push_back(std::make_unique<BRSyncBookmarkHandler>(environment));
    }
    // Runs each handler once and returns when the queue is empty and the results are saved. Call
    // it on the main thread, whose events it processes while it waits.
    void syncAll() {
        context->processPendingChanges();
        for (auto& handler : handlers)
            handler->syncWithAccount({kAccount, kToken}, queue.get(), {});
        // Polls instead of blocking on the queue: work handed to the main thread, such as the
        // subscriptions, and the watch's timer need the event loop to turn during the run.
        while (queue->operationCount() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // One more turn for what the last operations posted to the main thread just before the
        // queue became empty; it must come before the save to be included.
        QCoreApplication::processEvents();
        context->save(); // the subscriptions made after the feed run
    }
};

// The count decides the exit code of the program, so a single error makes the whole benchmark
// fail.
void BenchSyncServices::handleSyncError(int level, const Error& error) {
    ++m_device->errors;
    line(QStringLiteral("sync error %1: %2").arg(level).arg(error.toString()));
}

void BenchSyncServices::saveMainContext() {
    m_device->context->save();
}

void BenchSyncServices::subscribeFeedWithURL(const Url& url, qint64,
                                             std::function<void(CDFeed*, const Error&)> completion) {
    BRManagedObjectContext* main = m_device->context.get();
    // The main context is used on the main thread only, whichever thread asks. The URL and the
    // completion are captured by value because the call may have returned by the time this runs.
    runOnMain([main, url, completion] {
        const auto found = main->fetch<CDFeed>(FetchRequest(
            QStringLiteral("Feed"),
            Predicate::compare(QStringLiteral("sourceURL_"), Predicate::Operator::Equal, url.string())));
        // Only a feed already in the store can be subscribed. Without one the completion gets a
        // null feed and a null error, so nothing is added to the error count.
        CDFeed* feed = found.isEmpty() ? nullptr : found.last();
        if (feed)
            feed->setSubscribed(true);
        completion(feed, Error());
    });
}

double seconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Text that is not a number reads as 0 and is raised to 500, so each feed has at least one
    // episode.
    if (argc > 1)
        kEpisodes = std::max(kFeeds, QString::fromLocal8Bit(argv[1]).toInt());
    // The home and the service are declared before the devices and therefore outlive them; the
    // stores' folders and the server are still there when the devices shut down.
    TempHome home;
    SyncServiceStandIn service;
    service.addAccount(kAccount, kToken);
    MainThreadWatch watch;

    Device a(QDir(home.path()).filePath(QStringLiteral("a")), service.serviceURL());
    {
        QElapsedTimer timer;
        timer.start();
        const int perFeed = kEpisodes / kFeeds;
        for (int f = 0; f < kFeeds; ++f) {
            auto* feed = a.context->insert<CDFeed>(QStringLiteral("Feed"));
            // Set before the episodes are made, since their hashes are computed from it.
            feed->setSourceURL(Url(QStringLiteral("http://feeds.example/%1.xml").arg(f)));
            feed->setTitle(QStringLiteral("Podcast %1").arg(f));
            feed->setSubscribed(true);
            feed->setRank(f);
            for (int e = 0; e < perFeed; ++e) {
                auto* episode = a.context->insert<CDEpisode>(QStringLiteral("Episode"));
                const QString guid = QStringLiteral("guid-%1-%2").arg(f).arg(e);
                episode->setGuid(guid);
                episode->setTitle(guid);
                episode->setObjectHash(CDEpisode::computeObjectHash(feed->sourceURL_(), guid));
                episode->setFeed(feed);
                // Every state the service keeps: unplayed, played with a position, starred, archived.
                episode->setConsumed(e % 4 != 0);
                // The remainder of e picks the state: episode 4 is unplayed, 5 is played with
                // position 300, 6 is starred and 7 is archived. With 200 episodes in a feed each
                // state occurs 50 times.
                episode->setPosition(e % 4 == 1 ? 60 * e : 0);
                episode->setStarred(e % 4 == 2);
                episode->setArchived(e % 4 == 3);
            }
        }
        a.context->save();
        line(QStringLiteral("library built: %1 feeds, %2 episodes, %3 s")
                 .arg(kFeeds)
                 .arg(kEpisodes)
                 .arg(seconds(timer), 0, 'f', 1));
    }
    // The handlers are made after the library is saved and before the clock starts, so neither
    // step is part of the sync time.
    a.startSyncing();

    QElapsedTimer timer;
    timer.start();
    watch.start();
    a.syncAll();
    line(QStringLiteral(
             "initial sync up: %1 s, main thread longest block %2 ms, %3 episode records on the service")
             .arg(seconds(timer), 0, 'f', 2)
             .arg(watch.stop())
             .arg(service.records(kAccount, QStringLiteral("brimlet-v4.episode")).size()));

    // Created only after the first device has finished, so everything it is to receive is already
    // on the service.
    Device b(QDir(home.path()).filePath(QStringLiteral("b")), service.serviceURL());
    b.startSyncing();
    timer.restart();
    watch.start();
    b.syncAll();
    // Both figures are taken before the counting below, which would otherwise add its own fetches
    // to them.
    const qint64 downBlock = watch.stop();
    const double down = seconds(timer);
    const qint64 bEpisodes = b.context->countForFetchRequest(FetchRequest(QStringLiteral("Episode")));
    const qint64 bFeeds = b.context->countForFetchRequest(
        FetchRequest(QStringLiteral("Feed"), Predicate::fromFormat(QStringLiteral("subscribed == true"))));
    line(QStringLiteral(
             "initial sync down: %1 s, main thread longest block %2 ms, %3 episodes and %4 subscriptions "
             "in the second store")
             .arg(down, 0, 'f', 2)
             .arg(downBlock)
             .arg(bEpisodes)
             .arg(bFeeds));

    // 1,000 changes on the first device, then a later run on each.
    const QList<CDEpisode*> some = a.context->fetch<CDEpisode>(FetchRequest(
        QStringLiteral("Episode"), Predicate::fromFormat(QStringLiteral("archived == false")), {}, kChanges));
    // Flipping the star makes a real change whichever state the episode had. A small library can
    // hold fewer than 1,000 unarchived episodes, which is why the printed line uses the size of
    // the list.
    for (CDEpisode* episode : some)
        episode->setStarred(!episode->starred());
    a.context->save();
    timer.restart();
    watch.start();
    a.syncAll();
    // An intermediate reading; clock and watch run on through the second device. A total of 3.00 s
    // with 1.20 s up means 1.80 s down.
    const double up = seconds(timer);
    b.syncAll();
    line(QStringLiteral("progressive sync of %1 changes: %2 s (up %3 s), main thread longest block %4 ms")
             .arg(some.size())
             .arg(seconds(timer), 0, 'f', 2)
             .arg(up, 0, 'f', 2)
             .arg(watch.stop()));
    line(QStringLiteral("errors: %1").arg(a.errors + b.errors));
    // Only sync errors count here; the episode and subscription numbers are printed for the reader
    // to compare and do not change the result.
    return a.errors + b.errors == 0 ? 0 : 1;
}
