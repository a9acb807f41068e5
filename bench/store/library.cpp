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
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "CDSmartPlaylist.h"
#include "DatabaseManager.h"
#include "PersistentStore.h"
#include "StoreSubscriptions.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kFeeds = 500;
constexpr int kEpisodes = 100000;
constexpr int kNewFeedEpisodes = 5000;

void line(const QString& text) {
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

void pointHomeAt(const QString& home) {
    TempHome::pointEnvironmentAt(home);
    UserDefaults::standardUserDefaults().reopen();
}

double since(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

QString showNotes(int variant) {
    QString text = QStringLiteral("<p>Episode notes, variant %1.</p>").arg(variant);
    while (text.size() < 2000)
        text += QStringLiteral(
                    "<p>We talk about <a href=\"https://example.com/%1\">links</a> and more things.</p>")
                    .arg(text.size());
    return text;
}

// What the subscription manager's forced update does with a known feed: the channel values, then
// every stored episode's values and enclosures by guid, then duplicate guids removed.
class ForcedUpdate : public StoreSubscriptions {
public:
    void autoDownloadEpisode(CDEpisode*) override {}
    void updateLocalFeedInfo(CDFeed* feed, const BRFeed& remote, bool) override {
        DatabaseManager* manager = DatabaseManager::sharedDatabaseManager();
        manager->_copyFeedValuesFrom(remote, feed);
        QHash<QString, CDEpisode*> byGuid;
        for (CDEpisode* e : feed->episodes())
            if (!e->guid().isNull())
                byGuid.insert(e->guid(), e);
        for (const BREpisodePtr& parsed : remote.episodes()) {
            CDEpisode* stored = byGuid.value(parsed->guid());
            if (!stored)
                continue;
            manager->_copyEpisodeValuesFrom(*parsed, stored);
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
                manager->_copyMediumValuesFrom(*enclosure, medium);
            }
        }
    }
};

BRFeedPtr parsedFeed() {
    BRFeedPtr feed = BRFeed::feed();
    feed->setSourceURL(Url(QStringLiteral("https://new.example.com/feed.xml")));
    feed->setTitle(QStringLiteral("The new one"));
    feed->setTextDescription(showNotes(99));
    QList<QString> notes;
    for (int i = 0; i < 8; ++i)
        notes << showNotes(i);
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
            // A third of the library is unplayed.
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

int measure() {
    StoreSubscriptions::install(std::make_shared<ForcedUpdate>());
    DatabaseManager* manager = DatabaseManager::sharedDatabaseManager();
    BRManagedObjectContext* context = manager->objectContext();
    if (!context)
        return 1;
    CDSmartPlaylist* unplayed = nullptr;
    for (CDList* list : manager->lists())
        if (auto* smart = dynamic_cast<CDSmartPlaylist*>(list);
            smart && smart->name() == QLatin1String("Unplayed"))
            unplayed = smart;
    if (!unplayed) {
        line(QStringLiteral("no Unplayed smart list"));
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    const QList<CDEpisode*> episodes = unplayed->sortedEpisodes();
    // What a list view reads: the titles of its first screenful.
    int length = 0;
    for (CDEpisode* e : episodes.mid(0, 50))
        length += e->title().size();
    line(QStringLiteral("unplayed smart list over the %1-episode library (%2 episodes, the first 50 titles "
                        "read): %3 ms (goal < 100 ms)")
             .arg(kEpisodes)
             .arg(episodes.size())
             .arg(since(timer), 0, 'f', 1));
    timer.restart();
    const qsizetype reread = unplayed->sortedEpisodes().size();
    line(QStringLiteral("the same list read again (%1 episodes, now in memory): %2 ms")
             .arg(reread)
             .arg(since(timer), 0, 'f', 1));
    timer.restart();
    const qint64 number = unplayed->numberOfEpisodes();
    line(QStringLiteral("its number of episodes (%1): %2 ms").arg(number).arg(since(timer), 0, 'f', 1));

    const BRFeedPtr parsed = parsedFeed();
    timer.restart();
    CDFeed* feed = manager->subscribeFeed(parsed, 0);
    const double subscribeMs = since(timer);
    const qint64 unplayedOfNew = feed ? feed->unplayedCount() : -1;
    line(QStringLiteral("subscribe a new parsed feed of %1 episodes (newest-day rule, one save; %2 left "
                        "unplayed): %3 ms (goal < 500 ms)")
             .arg(kNewFeedEpisodes)
             .arg(unplayedOfNew)
             .arg(subscribeMs, 0, 'f', 1));

    timer.restart();
    CDFeed* again = manager->subscribeFeed(parsed, 0);
    line(QStringLiteral(
             "subscribe the same feed again as a known feed (forced update, one save): %1 ms (goal < 300 ms)")
             .arg(since(timer), 0, 'f', 1));
    const bool ok =
        feed && again == feed && feed->episodesCount() == kNewFeedEpisodes && !context->hasChanges();
    Q_UNUSED(length);
    DatabaseManager::resetSharedDatabaseManagerForTesting();
    StoreSubscriptions::install(nullptr);
    return ok ? 0 : 1;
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
