// The lists pane and a list's episode table on a large library. Builds the benchmarks' library
// (500 subscribed feeds with 100,000 episodes, a third unplayed) in a temporary home, then in a
// fresh process measures on the main thread:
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
#include "BRStandardEpisodeServices.h"
#include "BenchLibrary.h"
#include "CDEpisode.h"
#include "CDSmartPlaylist.h"
#include "DatabaseManager.h"
#include "StoreLists.h"

#include <QApplication>
#include <QElapsedTimer>

namespace {

int build() {
    return buildBenchLibrary(BenchLibraryShape{});
}

int measure() {
    DatabaseManager* manager = DatabaseManager::sharedDatabaseManager();
    if (!manager->objectContext())
        return 1;
    QElapsedTimer timer;
    timer.start();
    BRPlaylistsViewController pane;
    pane.view()->resize(240, 600);
    benchLine(QStringLiteral("lists pane shown with the counts of its %1 lists: %2 ms")
                  .arg(pane.listsArrayController()->arrangedObjects().size())
                  .arg(benchMilliseconds(timer), 0, 'f', 1));
    CDSmartPlaylist* unplayed = nullptr;
    for (CDList* list : manager->listStore()->lists())
        if (auto* smart = dynamic_cast<CDSmartPlaylist*>(list);
            smart && smart->smartPredicate().value(QStringLiteral("type")) == QLatin1String("unplayed"))
            unplayed = smart;
    if (!unplayed)
        return 1;

    BRStandardEpisodeServices episodes;
    BRWindowPorts ports;
    ports.episodes = &episodes;
    BRListedEpisodesViewController table(ports);
    table.view()->resize(400, 600);
    ArrayController* rows = table.episodesArrayController();
    timer.restart();
    table.setList(unplayed);
    int length = 0;
    for (int i = 0; i < 20 && i < rows->arrangedObjects().size(); ++i)
        length += static_cast<CDEpisode*>(rows->arrangedObjectAt(i))->title().size();
    benchLine(
        QStringLiteral("\"Unplayed\" shown in the episode table (%1 rows, the first 20 titles read): %2 ms")
            .arg(rows->arrangedObjects().size())
            .arg(benchMilliseconds(timer), 0, 'f', 1));

    timer.restart();
    rows->setSortDescriptors({SortDescriptor(QStringLiteral("duration"), true)});
    benchLine(QStringLiteral("sorted by duration from the sort header (the store's order): %1 ms")
                  .arg(benchMilliseconds(timer), 0, 'f', 1));
    timer.restart();
    QList<ManagedObject*> inMemory;
    for (CDEpisode* e : unplayed->sortedEpisodes())
        inMemory << e;
    SortDescriptor::sort(inMemory, {SortDescriptor(QStringLiteral("lastPlayed"), true)});
    benchLine(QStringLiteral("the same kind of sort read from every episode in memory (avoided): %1 ms")
                  .arg(benchMilliseconds(timer), 0, 'f', 1));

    timer.restart();
    auto* first = static_cast<CDEpisode*>(rows->arrangedObjectAt(0));
    first->setConsumed(true);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    benchLine(QStringLiteral("one episode marked as played, the table following: %1 ms (%2 rows left)")
                  .arg(benchMilliseconds(timer), 0, 'f', 1)
                  .arg(rows->arrangedObjects().size()));
    BRFilterBar filterBar;
    BRFilterBar::setMainFilterBar(&filterBar);
    timer.restart();
    filterBar.setSearchQuery(QStringLiteral("podcast 123"));
    rows->rearrangeObjects();
    // The store answers off the main thread.
    while (static_cast<BREpisodeFilteringArrayController*>(rows)->isSearching())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    benchLine(QStringLiteral("searched for \"podcast 123\" (%1 rows, until the answer shows): %2 ms")
                  .arg(rows->arrangedObjects().size())
                  .arg(benchMilliseconds(timer), 0, 'f', 1));
    timer.restart();
    filterBar.setSearchQuery(QString());
    rows->rearrangeObjects();
    benchLine(QStringLiteral("search cleared (%1 rows): %2 ms")
                  .arg(rows->arrangedObjects().size())
                  .arg(benchMilliseconds(timer), 0, 'f', 1));
    BRFilterBar::setMainFilterBar(nullptr);

    timer.restart();
    pane.updateEpisodeCounts();
    benchLine(QStringLiteral("the lists' counts read again: %1 ms").arg(benchMilliseconds(timer), 0, 'f', 1));
    Q_UNUSED(length);
    DatabaseManager::resetSharedDatabaseManagerForTesting();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Brimlet"));
    return runBenchPhases(build, measure);
}
