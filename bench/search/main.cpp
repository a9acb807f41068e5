// The toolbar search on a large library. Builds 500 subscribed feeds with 100,000 episodes (show
// notes of about 2 KB each) in a temporary home, then in a fresh process drives the filter bar,
// the subscriptions list's controller and the two episode tables (one feed's episodes, the
// "Unplayed" smart list) as the main window does and measures:
//   - each query's time until every list shows its answer (a title word that matches every
//     episode, a rarer one, one that matches nothing), goal < 100 ms;
//   - the same conditions fetched in place (what the main thread used to do);
//   - the main thread's longest stall while "podcast 123" is typed a key at a time, goal < 30 ms;
//   - resident memory after ten searches.
// The library is the one bench/store measures (bench/support), with a rare word in a thousandth
// of the episodes.
// Usage: bench_search [--keep] | bench_search --phase measure <home>
#include "BREpisodeFilteringArrayController.h"
#include "BRFeedEpisodesViewController.h"
#include "BRFilterBar.h"
#include "BRListedEpisodesViewController.h"
#include "BRManagedObjectContext.h"
#include "BRStandardEpisodeServices.h"
#include "BRSubscriptionFilteringArrayController.h"
#include "BenchLibrary.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDSmartPlaylist.h"
#include "DatabaseManager.h"
#include "FetchRequest.h"
#include "StallWatch.h"
#include "StoreLists.h"
#include "SubscriptionList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

namespace {

int build() {
    BenchLibraryShape shape;
    shape.rareGuests = true;
    return buildBenchLibrary(shape);
}

// The lists that answer a search: the subscriptions and the two episode tables.
struct SearchedLists {
    BRSubscriptionFilteringArrayController* feeds = nullptr;
    QList<BREpisodeFilteringArrayController*> tables;

    bool searching() const {
        if (feeds->isSearching())
            return true;
        return std::any_of(tables.begin(), tables.end(), [](auto* t) { return t->isSearching(); });
    }
    QString shown() const {
        QStringList counts{QString::number(feeds->arrangedObjects().size())};
        for (auto* table : tables)
            counts << QString::number(table->arrangedObjects().size());
        return counts.join(QLatin1Char('/'));
    }
};

// Types the query into the filter bar and waits until every list shows its answer; milliseconds.
double search(BRFilterBar& bar, const SearchedLists& lists, const QString& query) {
    QElapsedTimer timer;
    timer.start();
    bar.setSearchQuery(query);
    while (lists.searching())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return benchMilliseconds(timer);
}

int measure() {
    DatabaseManager* manager = DatabaseManager::sharedDatabaseManager();
    BRManagedObjectContext* context = manager->objectContext();
    if (!context)
        return 1;
    BRFilterBar bar;
    BRFilterBar::setMainFilterBar(&bar);
    // The window's panes over the application's managers.
    BRStandardEpisodeServices episodes;
    BRWindowPorts ports;
    ports.episodes = &episodes;
    BRSubscriptionFilteringArrayController feeds(&episodes);
    listSubscribedFeeds(feeds, context);

    // One feed's episodes and the "Unplayed" smart list, as the window shows them.
    BRFeedEpisodesViewController feedTable(ports);
    feedTable.view()->resize(400, 600);
    feedTable.setFeed(static_cast<CDFeed*>(feeds.arrangedObjects().value(0)));
    BRListedEpisodesViewController listTable(ports);
    listTable.view()->resize(400, 600);
    for (CDList* list : manager->listStore()->lists())
        if (auto* smart = dynamic_cast<CDSmartPlaylist*>(list);
            smart && smart->smartPredicate().value(QStringLiteral("type")) == QLatin1String("unplayed"))
            listTable.setList(smart);
    SearchedLists lists{
        &feeds,
        {static_cast<BREpisodeFilteringArrayController*>(feedTable.episodesArrayController()),
         static_cast<BREpisodeFilteringArrayController*>(listTable.episodesArrayController())}};
    benchLine(QStringLiteral("listed: %1 subscriptions / episodes of the first / unplayed episodes; resident "
                             "memory: %2 MB")
                  .arg(lists.shown())
                  .arg(benchResidentMegabytes(), 0, 'f', 0));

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
        const double best = search(bar, lists, q.text);
        benchLine(
            QStringLiteral("search \"%1\" (%2): %3 ms until the lists show their %4 rows (goal < 100 ms)")
                .arg(q.text, QLatin1String(q.what))
                .arg(best, 0, 'f', 1)
                .arg(lists.shown()));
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
        while (lists.searching())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        benchLine(
            QStringLiteral("typing \"%1\" a key every 120 ms: longest main-thread stall %2 ms (goal < 30 "
                           "ms); %3 rows listed, %4 ms in all")
                .arg(typed)
                .arg(watch.longestMs(), 0, 'f', 1)
                .arg(lists.shown())
                .arg(benchMilliseconds(timer), 0, 'f', 0));
    }
    for (int i = 0; i < 10; ++i)
        search(bar, lists, QStringLiteral("episode %1").arg(i * 7));
    benchLine(QStringLiteral("resident memory after ten more searches: %1 MB (goal < 200 MB)")
                  .arg(benchResidentMegabytes(), 0, 'f', 0));
    for (const Query& q : queries) {
        bar.setSearchQuery(q.text);
        const Predicate conditions = bar.episodeConditions();
        QElapsedTimer timer;
        timer.start();
        FetchRequest request(QStringLiteral("Episode"), conditions);
        request.setIncludesSubentities(false);
        const qsizetype found = context->fetch<CDEpisode>(request).size();
        benchLine(
            QStringLiteral("the same conditions fetched in place (\"%1\", %2 episodes, what the main thread "
                           "did before): %3 ms")
                .arg(q.text)
                .arg(found)
                .arg(benchMilliseconds(timer), 0, 'f', 1));
        context->processPendingChanges();
    }
    BRFilterBar::setMainFilterBar(nullptr);
    DatabaseManager::resetSharedDatabaseManagerForTesting();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Brimlet"));
    return runBenchPhases(build, measure);
}
