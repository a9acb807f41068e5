/*
 * Runs a benchmark as two child processes that share one temporary home, and fills that home with
 * a synthetic podcast library. The first call of runBenchPhases starts the same executable once to
 * build and once to measure. Each child comes back through runBenchPhases with a phase argument,
 * points its environment at the shared home and calls the matching function. That order matters,
 * because the build opens the shared database manager at once. Helpers print results and read
 * elapsed time and memory.
 */
#include "BenchLibrary.h"

#include "BRManagedObjectContext.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "DatabaseManager.h"
#include "PersistentStore.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {} // namespace

QString benchShowNotes(int variant) {
    QString text = QStringLiteral("<p>Episode notes, variant %1.</p>").arg(variant);
    // Each added paragraph carries the length so far in its link, so no two are alike. The text
    // ends less than one paragraph past 2,000 characters.
    while (text.size() < 2000)
        text += QStringLiteral(
                    "<p>We talk about <a href=\"https://example.com/%1\">links</a> and more things.</p>")
                    .arg(text.size());
    return text;
}

void benchLine(const QString& text) {
    std::printf("%s\n", qPrintable(text));
    // Parent and children write to the same output; without the flush, a redirected run could show
    // the parent's lines after the children's.
    std::fflush(stdout);
}

double benchMilliseconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e6;
}

// Reads the resident size that Linux reports in kB: a row with "51200 kB" gives 50.0. Returns -1
// when the file or the row is missing.
double benchResidentMegabytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& row : status.readAll().split('\n'))
        if (row.startsWith("VmRSS:"))
            return row.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

int buildBenchLibrary(const BenchLibraryShape& shape) {
    QElapsedTimer timer;
    timer.start();
    UserDefaults::standardUserDefaults().setBool(QStringLiteral("EpisodePositionMigrationDone"), true);
    DatabaseManager* manager = DatabaseManager::sharedDatabaseManager();
    BRManagedObjectContext* context = manager->objectContext();
    if (!context)
        return 1;
    QList<QString> notes;
    // At least one variant is made, because the episode loop takes a remainder by the number of
    // notes.
    for (int i = 0; i < std::max(1, shape.noteVariants); ++i)
        notes << benchShowNotes(i); // shared strings: the building process stays small
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1500000000, Qt::UTC);
    const int first = shape.firstFeedEpisodes;
    const int others = shape.feeds - (first > 0 ? 1 : 0);
    const int rest = shape.episodes - first;
    int made = 0;
    for (int f = 0; f < shape.feeds; ++f) {
        auto* feed = context->insert<CDFeed>(QStringLiteral("Feed"));
        feed->setTitle(QStringLiteral("Podcast %1").arg(f));
        feed->setSourceURL(Url(QStringLiteral("https://feeds.example.com/%1.xml").arg(f)));
        feed->setSubscribed(true);
        feed->setRank(f);
        const bool big = first > 0 && f == 0;
        const int index = first > 0 ? f - 1 : f;
        // Spreads the remainder one by one over the first feeds. With 500 feeds, 100,000 episodes
        // and a first feed of 5,000, 95,000 are left for 499 feeds: 190 feeds get 191 and 309 get
        // 190.
        const int count = big ? first : rest / others + (index < rest % others ? 1 : 0);
        QList<ManagedObject*> batch;
        for (int e = 0; e < count; ++e) {
            auto* episode = context->insert<CDEpisode>(QStringLiteral("Episode"));
            episode->setTitle(QStringLiteral("Episode %1 of podcast %2").arg(e).arg(f));
            episode->setGuid(QStringLiteral("guid-%1-%2").arg(f).arg(e));
            // Needs the feed's address and the guid, so both are set before it.
            episode->setObjectHash(CDEpisode::computeObjectHash(feed->sourceURL_(), episode->guid()));
            episode->setPubDate(start.addSecs(qint64(e) * 86400 + f));
            episode->setDuration(1800 + e % 600);
            episode->setFulltext(notes[e % notes.size()]);
            // Counts across the whole library, since made holds the episodes of the earlier feeds:
            // numbers 7, 1007, 2007 and so on match.
            if (shape.rareGuests && (made + e) % 1000 == 7)
                episode->setSummary(QStringLiteral("A rare guest: Zoë Quintessa"));
            else if (shape.summaries)
                episode->setSummary(QStringLiteral("Short notes of episode %1").arg(e));
            // In a big feed of 5,000 the oldest 3,000 are played and the newest 2,000 are not;
            // elsewhere every third episode, from the first, is unplayed.
            episode->setConsumed(big ? e < count - 2000 : e % 3 != 0);
            episode->setFeed(feed);
            batch << episode;
        }
        made += count;
        Error error;
        // Saving comes before the refreshes below, so that no object is refreshed while its new
        // values are still unsaved.
        if (!context->save(&error)) {
            benchLine(QStringLiteral("build failed: %1").arg(error.toString()));
            return 1;
        }
        for (ManagedObject* o : std::as_const(batch))
            context->refreshObject(o, false);
        context->refreshObject(feed, false);
    }
    manager->saveAndSync(false);
    QElapsedTimer indexing;
    indexing.start();
    // Finishes the search index here, so that this work does not fall into the measuring phase.
    // Its time is also part of the total printed below.
    while (context->persistentStore()->hasUnindexedSearchTexts())
        if (!context->persistentStore()->indexSearchTexts(5000))
            return 1;
    const double indexSeconds = double(indexing.elapsed()) / 1000.0;
    DatabaseManager::resetSharedDatabaseManagerForTesting();
    const qint64 size =
        QFileInfo(QDir::homePath() + QStringLiteral("/Documents/Brimlet/DataStore.sqlite")).size();
    benchLine(QStringLiteral("build: %1 feeds, %2 episodes in %3 s (search index %4 s), store %5 MB")
                  .arg(shape.feeds)
                  .arg(made)
                  .arg(double(timer.elapsed()) / 1000.0, 0, 'f', 1)
                  .arg(indexSeconds, 0, 'f', 1)
                  .arg(double(size) / 1048576.0, 0, 'f', 0));
    return 0;
}

int runBenchPhases(int (*build)(), int (*measure)()) {
    const QStringList args = QCoreApplication::arguments();
    const int modeAt = int(args.indexOf(QStringLiteral("--phase")));
    // Both the phase and the home must follow the switch; any phase other than "build" measures.
    if (modeAt > 0 && modeAt + 2 < args.size()) {
        pointBenchHomeAt(args.at(modeAt + 2));
        return args.at(modeAt + 1) == QLatin1String("build") ? build() : measure();
    }
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/brimlet-bench-XXXXXX"));
    if (args.contains(QStringLiteral("--keep"))) {
        home.setAutoRemove(false);
        benchLine(QStringLiteral("home: %1").arg(home.path()));
    }
    for (const char* phase : {"build", "measure"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--phase"), QString::fromLatin1(phase), home.path()});
        // Waits without a limit, as a large build can outlast Qt's default of 30 seconds. A failed
        // build ends the run before anything is measured.
        if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
            child.exitCode() != 0) {
            benchLine(QStringLiteral("%1 phase failed").arg(QString::fromLatin1(phase)));
            return 1;
        }
    }
    return 0;
}

void pointBenchHomeAt(const QString& home) {
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_CACHE_HOME", (home + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_DATA_HOME", (home + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_STATE_HOME", (home + QStringLiteral("/.local/state")).toUtf8());
    qputenv("XDG_DOCUMENTS_DIR", (home + QStringLiteral("/Documents")).toUtf8());
    QDir(home).mkpath(QStringLiteral("Documents"));
    // The defaults may already be open under the old home, so they are reopened once the variables
    // are set.
    UserDefaults::standardUserDefaults().reopen();
}
