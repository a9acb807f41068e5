// The toolbar search on a large library. Builds 500 subscribed feeds with 100,000 episodes (show
// notes of about 2 KB each) in a temporary home, then in a fresh process drives the filter bar
// and the subscriptions list's controller as the main window does and measures:
//   - each query's time until the list shows its answer (a title word that matches every
//     episode, a rarer one, one that matches nothing), goal < 100 ms;
//   - the same conditions fetched in place (what the main thread used to do);
//   - the main thread's longest stall while "podcast 123" is typed a key at a time, goal < 30 ms;
//   - resident memory after ten searches.
// Usage: bench_search [--keep] | bench_search --phase measure <home>
#include "BRFilterBar.h"
#include "BRManagedObjectContext.h"
#include "BRSubscriptionFilteringArrayController.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "DatabaseManager.h"
#include "FetchRequest.h"
#include "PersistentStore.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#if __has_include("BackgroundKeyFetch.h")
#define BR_SEARCH_OFF_MAIN_THREAD 1
#endif

namespace {

constexpr int kFeeds = 500;
constexpr int kEpisodes = 100000;

void line(const QString& text) {
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

void pointHomeAt(const QString& home) {
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_STATE_HOME", (home + QStringLiteral("/.local/state")).toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home + QStringLiteral("/Documents")).toUtf8());
    QDir(home).mkpath(QStringLiteral("Documents"));
    UserDefaults::standardUserDefaults().reopen();
}

double since(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

double residentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& row : status.readAll().split('\n'))
        if (row.startsWith("VmRSS:"))
            return row.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

QString showNotes(int variant) {
    QString text = QStringLiteral("<p>Episode notes, variant %1.</p>").arg(variant);
    while (text.size() < 2000)
        text += QStringLiteral(
                    "<p>We talk about <a href=\"https://example.com/%1\">links</a> and more things.</p>")
                    .arg(text.size());
    return text;
}

int build() {
    QElapsedTimer timer;
    timer.start();
    UserDefaults::standardUserDefaults().setBool(QStringLiteral("EpisodePositionMigrationDone"), true);
    DatabaseManager* manager = DatabaseManager::sharedDatabaseManager();
    BRManagedObjectContext* context = manager->objectContext();
    if (!context)
        return 1;
    const QString notes = showNotes(0);
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1500000000, Qt::UTC);
    const int perFeed = kEpisodes / kFeeds;
    for (int f = 0; f < kFeeds; ++f) {
        auto* feed = context->insert<CDFeed>(QStringLiteral("Feed"));
        feed->setTitle(QStringLiteral("Podcast %1").arg(f));
        feed->setSourceURL(Url(QStringLiteral("https://feeds.example.com/%1.xml").arg(f)));
        feed->setSubscribed(true);
        feed->setRank(f);
        QList<ManagedObject*> batch;
        for (int e = 0; e < perFeed; ++e) {
            auto* episode = context->insert<CDEpisode>(QStringLiteral("Episode"));
            episode->setTitle(QStringLiteral("Episode %1 of podcast %2").arg(e).arg(f));
            episode->setGuid(QStringLiteral("guid-%1-%2").arg(f).arg(e));
            episode->setObjectHash(CDEpisode::computeObjectHash(feed->sourceURL_(), episode->guid()));
            episode->setPubDate(start.addSecs(qint64(e) * 86400 + f));
            episode->setDuration(1800 + e % 600);
            episode->setFulltext(notes);
            // One episode in a thousand has a word no other one has.
            if ((f * perFeed + e) % 1000 == 7)
                episode->setSummary(QStringLiteral("A rare guest: Zoë Quintessa"));
            episode->setConsumed(e % 3 != 0);
            episode->setFeed(feed);
            batch << episode;
        }
        Error error;
        if (!context->save(&error)) {
            line(QStringLiteral("build failed: %1").arg(error.toString()));
            return 1;
        }
        for (ManagedObject* o : std::as_const(batch))
            context->refreshObject(o, false);
    }
    manager->saveAndSync(false);
    // A library in use has its search index caught up.
    while (context->persistentStore()->hasUnindexedSearchTexts())
        if (!context->persistentStore()->indexSearchTexts(5000))
            return 1;
    DatabaseManager::resetSharedDatabaseManagerForTesting();
    line(QStringLiteral("build: %1 feeds, %2 episodes in %3 s")
             .arg(kFeeds)
             .arg(kEpisodes)
             .arg(double(timer.elapsed()) / 1000.0, 0, 'f', 1));
    return 0;
}

// The longest time the main thread did not get to a 5 ms timer, while it lives.
class StallWatch {
public:
    StallWatch() {
        m_clock.start();
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = std::max(m_longest, now - m_last);
            m_last = now;
        });
        m_timer.start(5);
    }
    double longestMs() const { return std::max(0.0, double(m_longest) / 1e6 - 5.0); }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

bool searching(const BRSubscriptionFilteringArrayController& feeds) {
#ifdef BR_SEARCH_OFF_MAIN_THREAD
    return feeds.isSearching();
#else
    Q_UNUSED(feeds);
    return false;
#endif
}

// Types the query into the filter bar and waits until the list shows its answer; milliseconds.
double search(BRFilterBar& bar, BRSubscriptionFilteringArrayController& feeds, const QString& query) {
    QElapsedTimer timer;
    timer.start();
    bar.setSearchQuery(query);
    while (searching(feeds))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return since(timer);
}

int measure() {
    DatabaseManager* manager = DatabaseManager::sharedDatabaseManager();
    BRManagedObjectContext* context = manager->objectContext();
    if (!context)
        return 1;
    BRFilterBar bar;
    BRFilterBar::setMainFilterBar(&bar);
    BRSubscriptionFilteringArrayController feeds;
    feeds.setManagedObjectContext(context);
    feeds.setEntityName(QStringLiteral("Feed"));
    feeds.setFetchPredicate(Predicate::fromFormat(QStringLiteral("subscribed == %@"), {true}));
    feeds.setSortDescriptors({SortDescriptor(QStringLiteral("rank"))});
    feeds.fetch();
    line(QStringLiteral("subscriptions listed: %1; resident memory: %2 MB")
             .arg(feeds.arrangedObjects().size())
             .arg(residentMegabytes(), 0, 'f', 0));

    struct Query {
        const char* what;
        QString text;
    } queries[] = {
        {"title word in every episode", QStringLiteral("podcast")},
        {"title words", QStringLiteral("podcast 123")},
        {"rare word", QStringLiteral("quintessa")},
        {"no match", QStringLiteral("xylophone")},
    };
    for (const Query& q : queries) {
        bar.setSearchQuery(QString());
        QCoreApplication::processEvents();
        const double best = search(bar, feeds, q.text);
        line(QStringLiteral("search \"%1\" (%2): %3 ms until the list shows its %4 feeds (goal < 100 ms)")
                 .arg(q.text, QLatin1String(q.what))
                 .arg(best, 0, 'f', 1)
                 .arg(feeds.arrangedObjects().size()));
    }
    bar.setSearchQuery(QString());
    QCoreApplication::processEvents();

    // Typing, a key every 120 ms.
    {
        StallWatch watch;
        QElapsedTimer timer;
        timer.start();
        const QString typed = QStringLiteral("podcast 123");
        for (qsizetype i = 1; i <= typed.size(); ++i) {
            bar.setSearchQuery(typed.left(i));
            QElapsedTimer key;
            key.start();
            while (key.elapsed() < 120)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        while (searching(feeds))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        line(QStringLiteral("typing \"%1\" a key every 120 ms: longest main-thread stall %2 ms (goal < 30 "
                            "ms); %3 feeds listed, %4 ms in all")
                 .arg(typed)
                 .arg(watch.longestMs(), 0, 'f', 1)
                 .arg(feeds.arrangedObjects().size())
                 .arg(since(timer), 0, 'f', 0));
    }
    for (int i = 0; i < 10; ++i)
        search(bar, feeds, QStringLiteral("episode %1").arg(i * 7));
    line(QStringLiteral("resident memory after ten more searches: %1 MB (goal < 200 MB)")
             .arg(residentMegabytes(), 0, 'f', 0));
    for (const Query& q : queries) {
        bar.setSearchQuery(q.text);
        const Predicate conditions = bar.episodeConditions();
        QElapsedTimer timer;
        timer.start();
        FetchRequest request(QStringLiteral("Episode"), conditions);
        request.setIncludesSubentities(false);
        const qsizetype found = context->fetch<CDEpisode>(request).size();
        line(QStringLiteral("the same conditions fetched in place (\"%1\", %2 episodes, what the main thread "
                            "did before): %3 ms")
                 .arg(q.text)
                 .arg(found)
                 .arg(since(timer), 0, 'f', 1));
        context->processPendingChanges();
    }
    BRFilterBar::setMainFilterBar(nullptr);
    DatabaseManager::resetSharedDatabaseManagerForTesting();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Brimlet"));
    const QStringList args = QCoreApplication::arguments();
    const int modeAt = int(args.indexOf(QStringLiteral("--phase")));
    if (modeAt > 0 && modeAt + 2 < args.size()) {
        pointHomeAt(args.at(modeAt + 2));
        return args.at(modeAt + 1) == QLatin1String("build") ? build() : measure();
    }
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/brimlet-bench-XXXXXX"));
    if (args.contains(QStringLiteral("--keep"))) {
        home.setAutoRemove(false);
        line(QStringLiteral("home: %1").arg(home.path()));
    }
    // Each phase in a process of its own, so the measured one starts cold in memory.
    for (const char* phase : {"build", "measure"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--phase"), QString::fromLatin1(phase), home.path()});
        if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0) {
            line(QStringLiteral("%1 phase failed").arg(QString::fromLatin1(phase)));
            return 1;
        }
    }
    return 0;
}
