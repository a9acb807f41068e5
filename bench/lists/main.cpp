// The lists pane and a list's episode table on a large library. Builds 500 subscribed feeds with
// 100,000 episodes (a third unplayed) in a temporary home, then in a fresh process measures on
// the main thread:
//   - the lists pane's first showing, with every list's episode count;
//   - the "Unplayed" smart list shown in the episode table (its episodes in the table's order);
//   - the same list sorted by duration from the sort header, and the same sort done by reading
//     every episode's value in memory (what the table avoids);
//   - the table following one episode marked as played;
//   - the lists' counts read again after a change.
// Usage: bench_lists [--keep] | bench_lists --phase measure <home>
#include "ArrayController.h"
#include "BREpisodeFilteringArrayController.h"
#include "BRFilterBar.h"
#include "BRListedEpisodesViewController.h"
#include "BRManagedObjectContext.h"
#include "BRPlaylistsViewController.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDSmartPlaylist.h"
#include "DatabaseManager.h"
#include "UserDefaults.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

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

int build() {
    QElapsedTimer timer;
    timer.start();
    UserDefaults::standardUserDefaults().setBool(QStringLiteral("EpisodePositionMigrationDone"), true);
    DatabaseManager* manager = DatabaseManager::sharedDatabaseManager();
    BRManagedObjectContext* context = manager->objectContext();
    if (!context)
        return 1;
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
            episode->setDuration(1800 + (e * 7919 + f) % 1800);
            episode->setConsumed(e % 3 != 0);
            episode->setFeed(feed);
            batch << episode;
        }
        if (!context->save()) {
            line(QStringLiteral("build failed"));
            return 1;
        }
        for (ManagedObject* o : std::as_const(batch))
            context->refreshObject(o, false);
    }
    manager->saveAndSync(false);
    DatabaseManager::resetSharedDatabaseManagerForTesting();
    line(QStringLiteral("build: %1 feeds, %2 episodes in %3 s")
             .arg(kFeeds)
             .arg(kEpisodes)
             .arg(double(timer.elapsed()) / 1000.0, 0, 'f', 1));
    return 0;
}

int measure() {
    DatabaseManager* manager = DatabaseManager::sharedDatabaseManager();
    if (!manager->objectContext())
        return 1;
    QElapsedTimer timer;
    timer.start();
    BRPlaylistsViewController pane;
    pane.view()->resize(240, 600);
    line(QStringLiteral("lists pane shown with the counts of its %1 lists: %2 ms")
             .arg(pane.listsArrayController()->arrangedObjects().size())
             .arg(since(timer), 0, 'f', 1));
    CDSmartPlaylist* unplayed = nullptr;
    for (CDList* list : manager->lists())
        if (auto* smart = dynamic_cast<CDSmartPlaylist*>(list);
            smart && smart->smartPredicate().value(QStringLiteral("type")) == QLatin1String("unplayed"))
            unplayed = smart;
    if (!unplayed)
        return 1;

    BRListedEpisodesViewController table;
    table.view()->resize(400, 600);
    ArrayController* rows = table.episodesArrayController();
    timer.restart();
    table.setList(unplayed);
    int length = 0;
    for (int i = 0; i < 20 && i < rows->arrangedObjects().size(); ++i)
        length += static_cast<CDEpisode*>(rows->arrangedObjectAt(i))->title().size();
    line(QStringLiteral("\"Unplayed\" shown in the episode table (%1 rows, the first 20 titles read): %2 ms")
             .arg(rows->arrangedObjects().size())
             .arg(since(timer), 0, 'f', 1));

    timer.restart();
    rows->setSortDescriptors({SortDescriptor(QStringLiteral("duration"), true)});
    line(QStringLiteral("sorted by duration from the sort header (the store's order): %1 ms")
             .arg(since(timer), 0, 'f', 1));
    timer.restart();
    QList<ManagedObject*> inMemory;
    for (CDEpisode* e : unplayed->sortedEpisodes())
        inMemory << e;
    SortDescriptor::sort(inMemory, {SortDescriptor(QStringLiteral("lastPlayed"), true)});
    line(QStringLiteral("the same kind of sort read from every episode in memory (avoided): %1 ms")
             .arg(since(timer), 0, 'f', 1));

    timer.restart();
    auto* first = static_cast<CDEpisode*>(rows->arrangedObjectAt(0));
    first->setConsumed(true);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    line(QStringLiteral("one episode marked as played, the table following: %1 ms (%2 rows left)")
             .arg(since(timer), 0, 'f', 1)
             .arg(rows->arrangedObjects().size()));
    BRFilterBar filterBar;
    BRFilterBar::setMainFilterBar(&filterBar);
    timer.restart();
    filterBar.setSearchQuery(QStringLiteral("podcast 123"));
    rows->rearrangeObjects();
    // The store answers off the main thread.
    while (static_cast<BREpisodeFilteringArrayController*>(rows)->isSearching())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    line(QStringLiteral("searched for \"podcast 123\" (%1 rows, until the answer shows): %2 ms")
             .arg(rows->arrangedObjects().size())
             .arg(since(timer), 0, 'f', 1));
    timer.restart();
    filterBar.setSearchQuery(QString());
    rows->rearrangeObjects();
    line(QStringLiteral("search cleared (%1 rows): %2 ms")
             .arg(rows->arrangedObjects().size())
             .arg(since(timer), 0, 'f', 1));
    BRFilterBar::setMainFilterBar(nullptr);

    timer.restart();
    pane.updateEpisodeCounts();
    line(QStringLiteral("the lists' counts read again: %1 ms").arg(since(timer), 0, 'f', 1));
    Q_UNUSED(length);
    DatabaseManager::resetSharedDatabaseManagerForTesting();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
