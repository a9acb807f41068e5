// Builds a library of 500 subscribed feeds with 100,000 episodes (show notes of about 2 KB each)
// in a temporary home, then measures in a fresh process:
//   - opening the store and listing the subscribed feeds with their unplayed counts,
//   - resident memory after that,
//   - fetching one feed's 5,000 episodes by publication date without their show notes,
//   - marking 1,000 episodes played and saving.
// Usage: bench_store [--keep]   (--keep leaves the temporary home in place and prints its path)
#include "BRManagedObjectContext.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "DatabaseManager.h"
#include "PersistentStore.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kFeeds = 500;
constexpr int kEpisodes = 100000;
constexpr int kBigFeedEpisodes = 5000;
constexpr int kMarked = 1000;

void line(const QString& text) {
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

void pointHomeAt(const QString& home) {
    TempHome::pointEnvironmentAt(home);
    UserDefaults::standardUserDefaults().reopen();
}

double residentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& l : status.readAll().split('\n'))
        if (l.startsWith("VmRSS:"))
            return l.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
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
    QList<QString> notes;
    for (int i = 0; i < 8; ++i)
        notes << showNotes(i); // shared strings: the building process stays small
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1500000000, Qt::UTC);
    int made = 0;
    for (int f = 0; f < kFeeds; ++f) {
        auto* feed = context->insert<CDFeed>(QStringLiteral("Feed"));
        feed->setTitle(QStringLiteral("Podcast %1").arg(f));
        feed->setSourceURL(Url(QStringLiteral("https://feeds.example.com/%1.xml").arg(f)));
        feed->setSubscribed(true);
        feed->setRank(f);
        const int count = f == 0 ? kBigFeedEpisodes
                                 : (kEpisodes - kBigFeedEpisodes) / (kFeeds - 1) +
                                       (f <= (kEpisodes - kBigFeedEpisodes) % (kFeeds - 1) ? 1 : 0);
        QList<ManagedObject*> batch;
        for (int e = 0; e < count; ++e) {
            auto* episode = context->insert<CDEpisode>(QStringLiteral("Episode"));
            episode->setTitle(QStringLiteral("Episode %1 of podcast %2").arg(e).arg(f));
            episode->setGuid(QStringLiteral("guid-%1-%2").arg(f).arg(e));
            episode->setObjectHash(CDEpisode::computeObjectHash(feed->sourceURL_(), episode->guid()));
            episode->setPubDate(start.addSecs(qint64(e) * 86400));
            episode->setDuration(1800 + e % 600);
            episode->setFulltext(notes[e % notes.size()]);
            episode->setSummary(QStringLiteral("Short notes of episode %1").arg(e));
            // The big feed's newest episodes are unplayed, so there are 1,000 to mark.
            episode->setConsumed(f == 0 ? e < count - 2000 : e % 3 != 0);
            episode->setFeed(feed);
            batch << episode;
        }
        made += count;
        Error error;
        if (!context->save(&error)) {
            line(QStringLiteral("build failed: %1").arg(error.toString()));
            return 1;
        }
        for (ManagedObject* o : std::as_const(batch))
            context->refreshObject(o, false);
        context->refreshObject(feed, false);
    }
    // A library in use has its search index caught up.
    while (context->persistentStore()->hasUnindexedSearchTexts())
        if (!context->persistentStore()->indexSearchTexts(5000))
            return 1;
    DatabaseManager::resetSharedDatabaseManagerForTesting();
    const qint64 size =
        QFileInfo(QDir::homePath() + QStringLiteral("/Documents/Brimlet/DataStore.sqlite")).size();
    line(QStringLiteral("build: %1 feeds, %2 episodes in %3 s, store %4 MB")
             .arg(kFeeds)
             .arg(made)
             .arg(double(timer.elapsed()) / 1000.0, 0, 'f', 1)
             .arg(double(size) / 1048576.0, 0, 'f', 0));
    return 0;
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
    line(QStringLiteral("machine check: 10,000 fresh 1 KB blocks touched in %1 ms")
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
    line(
        QStringLiteral(
            "open store + list %1 subscribed feeds with unplayed counts (%2 unplayed): %3 ms (goal < 300 ms)")
            .arg(feeds.size())
            .arg(unplayed)
            .arg(openMs, 0, 'f', 1));
    line(QStringLiteral("resident memory after that: %1 MB (goal < 100 MB)")
             .arg(residentMegabytes(), 0, 'f', 1));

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
    line(QStringLiteral(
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
    line(QStringLiteral("mark %1 episodes played + save: %2 ms (goal < 100 ms)")
             .arg(marked)
             .arg(saveMs, 0, 'f', 1));
    line(QStringLiteral("resident memory at the end: %1 MB").arg(residentMegabytes(), 0, 'f', 1));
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
