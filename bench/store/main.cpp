// Builds a library of 500 subscribed feeds with 100,000 episodes (show notes of about 2 KB each)
// in a temporary home, then measures in a fresh process:
//   - opening the store and listing the subscribed feeds with their unplayed counts,
//   - resident memory after that,
//   - fetching one feed's 5,000 episodes by publication date without their show notes,
//   - marking 1,000 episodes played and saving.
// Usage: bench_store [--keep]   (--keep leaves the temporary home in place and prints its path)
#include "BRManagedObjectContext.h"
#include "BenchLibrary.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "DatabaseManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kMarked = 1000;

int build() {
    BenchLibraryShape shape;
    shape.firstFeedEpisodes = 5000;
    shape.noteVariants = 8;
    shape.summaries = true;
    return buildBenchLibrary(shape);
}

// How long this machine takes to touch fresh memory: the figures below are mostly object
// creation, so a loaded or virtualised machine shows here first.
void calibrate() {
    QElapsedTimer timer;
    timer.start();
    std::vector<std::unique_ptr<char[]>> blocks;
    for (int i = 0; i < 10000; ++i) {
        blocks.emplace_back(new char[1024]);
        std::memset(blocks.back().get(), 1, 1024);
    }
    benchLine(QStringLiteral("machine check: 10,000 fresh 1 KB blocks touched in %1 ms")
                  .arg(double(timer.nsecsElapsed()) / 1e6, 0, 'f', 1));
}

int measure() {
    QElapsedTimer timer;
    timer.start();
    DatabaseManager* manager = DatabaseManager::sharedDatabaseManager();
    BRManagedObjectContext* context = manager->objectContext();
    if (!context)
        return 1;
    const auto feeds = context->fetch<CDFeed>(
        FetchRequest(QStringLiteral("Feed"), Predicate::fromFormat(QStringLiteral("subscribed == YES")),
                     {SortDescriptor(QStringLiteral("rank"))}));
    qint64 unplayed = 0;
    int titles = 0;
    for (CDFeed* feed : feeds) {
        titles += feed->title().size() > 0;
        unplayed += context->countForFetchRequest(FetchRequest(
            QStringLiteral("Episode"),
            Predicate::fromFormat(QStringLiteral("feed == %@ AND consumed == %@ AND archived == %@"),
                                  {feed, false, false})));
    }
    const double openMs = double(timer.nsecsElapsed()) / 1e6;
    benchLine(
        QStringLiteral(
            "open store + list %1 subscribed feeds with unplayed counts (%2 unplayed): %3 ms (goal < 300 ms)")
            .arg(feeds.size())
            .arg(unplayed)
            .arg(openMs, 0, 'f', 1));
    benchLine(QStringLiteral("resident memory after that: %1 MB (goal < 100 MB)")
                  .arg(benchResidentMegabytes(), 0, 'f', 1));

    CDFeed* big = feeds.value(0);
    timer.restart();
    const auto episodes = context->fetch<CDEpisode>(
        FetchRequest(QStringLiteral("Episode"),
                     Predicate::fromFormat(QStringLiteral("feed == %@ AND archived == %@"), {big, false}),
                     {SortDescriptor(QStringLiteral("pubDate"), false)}));
    int length = 0;
    for (CDEpisode* e : episodes)
        length += e->title().size();
    const double fetchMs = double(timer.nsecsElapsed()) / 1e6;
    benchLine(QStringLiteral(
                  "fetch one feed's %1 episodes by publication date without show notes: %2 ms (goal < 50 ms)")
                  .arg(episodes.size())
                  .arg(fetchMs, 0, 'f', 1));

    timer.restart();
    int marked = 0;
    for (CDEpisode* e : episodes) {
        if (marked == kMarked)
            break;
        if (e->consumed())
            continue;
        e->setConsumed(true);
        e->setPosition(0);
        ++marked;
    }
    manager->saveAndSync(false);
    const double saveMs = double(timer.nsecsElapsed()) / 1e6;
    benchLine(QStringLiteral("mark %1 episodes played + save: %2 ms (goal < 100 ms)")
                  .arg(marked)
                  .arg(saveMs, 0, 'f', 1));
    benchLine(QStringLiteral("resident memory at the end: %1 MB").arg(benchResidentMegabytes(), 0, 'f', 1));
    calibrate();
    Q_UNUSED(length);
    Q_UNUSED(titles);
    DatabaseManager::resetSharedDatabaseManagerForTesting();
    return context && marked == kMarked ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Brimlet"));
    return runBenchPhases(build, measure);
}
