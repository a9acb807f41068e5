// The store manager's feed and list operations on a large library. Builds 500 subscribed feeds
// with 100,000 episodes in a temporary home, then measures in a fresh process:
//   - the "Unplayed" smart list over the whole library (its episodes, and their number),
//   - subscribing a new parsed feed of 5,000 episodes (newest-day rule, one save),
//   - subscribing the same parsed feed again as a known feed, with the forced update the
//     subscription manager runs on it.
// Usage: bench_store_library [--keep]   (--keep leaves the temporary home in place)
//        bench_store_library --phase measure <home>   (measures on a copy of a kept home)
#include "BRFeed.h"
#include "BRManagedObjectContext.h"
#include "BenchLibrary.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "CDSmartPlaylist.h"
#include "DatabaseManager.h"
#include "StoreFeeds.h"
#include "StoreLists.h"
#include "StoreSubscriptions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>

namespace {

constexpr int kEpisodes = 100000;
constexpr int kNewFeedEpisodes = 5000;

int build() {
    return buildBenchLibrary(BenchLibraryShape());
}

// What the subscription manager's forced update does with a known feed: the channel values, then
// every stored episode's values and enclosures by guid, then duplicate guids removed.
class ForcedUpdate : public StoreSubscriptions {
public:
    void autoDownloadEpisode(CDEpisode*) override {}
    void updateLocalFeedInfo(CDFeed* feed, const BRFeed& remote, bool) override {
        DatabaseManager* manager = DatabaseManager::sharedDatabaseManager();
        manager->feedStore()->_copyFeedValuesFrom(remote, feed);
        QHash<QString, CDEpisode*> byGuid;
        for (CDEpisode* e : feed->episodes())
            if (!e->guid().isNull())
                byGuid.insert(e->guid(), e);
        for (const BREpisodePtr& parsed : remote.episodes()) {
            CDEpisode* stored = byGuid.value(parsed->guid());
            if (!stored)
                continue;
            manager->feedStore()->_copyEpisodeValuesFrom(*parsed, stored);
            const QList<CDMedium*> media = stored->orderedMedia();
            qsizetype i = 0;
            for (const BRMediaPtr& enclosure : parsed->media()) {
                if (enclosure->fileURL().isEmpty())
                    continue;
                CDMedium* medium = media.value(i++);
                if (!medium) {
                    medium = manager->objectContext()->insert<CDMedium>(QStringLiteral("Medium"));
                    stored->addMedium(medium);
                }
                manager->feedStore()->_copyMediumValuesFrom(*enclosure, medium);
            }
        }
    }
};

BRFeedPtr parsedFeed() {
    BRFeedPtr feed = BRFeed::feed();
    feed->setSourceURL(Url(QStringLiteral("https://new.example.com/feed.xml")));
    feed->setTitle(QStringLiteral("The new one"));
    feed->setTextDescription(benchShowNotes(99));
    QList<QString> notes;
    for (int i = 0; i < 8; ++i)
        notes << benchShowNotes(i);
    const QDateTime newest = QDateTime::currentDateTime();
    QList<BREpisodePtr> episodes;
    episodes.reserve(kNewFeedEpisodes);
    for (int i = 0; i < kNewFeedEpisodes; ++i) {
        BREpisodePtr e = BREpisode::episode();
        e->setFeed(feed);
        e->setGuid(QStringLiteral("https://new.example.com/episodes/%1").arg(i));
        e->setTitle(QStringLiteral("The new one, episode %1").arg(kNewFeedEpisodes - i));
        e->setPubDate(newest.addSecs(-qint64(i) * 43200)); // two a day
        e->setDuration(3000 + i % 700);
        e->setTextDescription(notes[i % notes.size()]);
        e->setSummary(QStringLiteral("Short notes of episode %1").arg(i));
        e->setLink(Url(QStringLiteral("https://new.example.com/episodes/%1.html").arg(i)));
        e->updateObjectHash();
        BRMediaPtr medium = BRMedia::media();
        medium->setFileURL(Url(QStringLiteral("https://cdn.example.com/new/%1.mp3").arg(i)));
        medium->setMimeType(QStringLiteral("audio/mpeg"));
        medium->setByteSize(40000000 + quint64(i));
        e->addMedium(medium);
        episodes << e;
    }
    feed->setEpisodes(episodes);
    return feed;
}

int measure() {
    DatabaseManager* manager = DatabaseManager::sharedDatabaseManager();
    manager->setSubscriptions(std::make_shared<ForcedUpdate>());
    BRManagedObjectContext* context = manager->objectContext();
    if (!context)
        return 1;
    CDSmartPlaylist* unplayed = nullptr;
    for (CDList* list : manager->listStore()->lists())
        if (auto* smart = dynamic_cast<CDSmartPlaylist*>(list);
            smart && smart->name() == QLatin1String("Unplayed"))
            unplayed = smart;
    if (!unplayed) {
        benchLine(QStringLiteral("no Unplayed smart list"));
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    const QList<CDEpisode*> episodes = unplayed->sortedEpisodes();
    // What a list view reads: the titles of its first screenful.
    int length = 0;
    for (CDEpisode* e : episodes.mid(0, 50))
        length += e->title().size();
    benchLine(
        QStringLiteral("unplayed smart list over the %1-episode library (%2 episodes, the first 50 titles "
                       "read): %3 ms (goal < 100 ms)")
            .arg(kEpisodes)
            .arg(episodes.size())
            .arg(benchMilliseconds(timer), 0, 'f', 1));
    timer.restart();
    const qsizetype reread = unplayed->sortedEpisodes().size();
    benchLine(QStringLiteral("the same list read again (%1 episodes, now in memory): %2 ms")
                  .arg(reread)
                  .arg(benchMilliseconds(timer), 0, 'f', 1));
    timer.restart();
    const qint64 number = unplayed->numberOfEpisodes();
    benchLine(QStringLiteral("its number of episodes (%1): %2 ms")
                  .arg(number)
                  .arg(benchMilliseconds(timer), 0, 'f', 1));

    const BRFeedPtr parsed = parsedFeed();
    timer.restart();
    CDFeed* feed = manager->feedStore()->subscribeFeed(parsed, 0);
    const double subscribeMs = benchMilliseconds(timer);
    const qint64 unplayedOfNew = feed ? feed->unplayedCount() : -1;
    benchLine(QStringLiteral("subscribe a new parsed feed of %1 episodes (newest-day rule, one save; %2 left "
                             "unplayed): %3 ms (goal < 500 ms)")
                  .arg(kNewFeedEpisodes)
                  .arg(unplayedOfNew)
                  .arg(subscribeMs, 0, 'f', 1));

    timer.restart();
    CDFeed* again = manager->feedStore()->subscribeFeed(parsed, 0);
    benchLine(
        QStringLiteral(
            "subscribe the same feed again as a known feed (forced update, one save): %1 ms (goal < 300 ms)")
            .arg(benchMilliseconds(timer), 0, 'f', 1));
    const bool ok =
        feed && again == feed && feed->episodesCount() == kNewFeedEpisodes && !context->hasChanges();
    Q_UNUSED(length);
    DatabaseManager::resetSharedDatabaseManagerForTesting();
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Brimlet"));
    return runBenchPhases(build, measure);
}
