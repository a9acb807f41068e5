// The real program started with the 100,000-episode library (500 feeds, bench/support), its feeds
// on a loopback server that answers every one with 304, then with that server gone (every fetch
// refused). The program runs offscreen (or on $DISPLAY with --display) with the start-up probe
// loaded; each start prints the time to the first paint, to settled (the main thread and the
// process quiet again, the launch's refresh of every feed done) and the longest main-thread stall
// after the first paint (goals: settled within 3 s of the first paint, no stall over 50 ms).
// Usage: bench_startup [--runs N] [--display] [--keep]   (under dbus-run-session, as the tests run;
//        --keep leaves the library's home in place and prints its path)
//        bench_startup --phase build <home> <port>
#include "BRManagedObjectContext.h"
#include "BenchLibrary.h"
#include "CDFeed.h"
#include "DatabaseManager.h"
#include "LoopbackHttpServer.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <memory>

namespace {

using Response = LoopbackHttpServer::Response;

QByteArray etagOf(int feed) {
    return "\"s-" + QByteArray::number(feed) + "\"";
}

// The library, its feeds pointed at the loopback port with the entity tags the server knows.
int build(const QString& home, int port) {
    pointBenchHomeAt(home);
    if (buildBenchLibrary(BenchLibraryShape()) != 0)
        return 1;
    UserDefaults::standardUserDefaults().setBool(QStringLiteral("DisplayGettingStartedDialog"), false);
    DatabaseManager* store = DatabaseManager::sharedDatabaseManager();
    for (CDFeed* feed : store->visibleFeeds()) {
        const int n = feed->title().mid(8).toInt(); // "Podcast <n>"
        feed->setSourceURL(Url(QStringLiteral("http://127.0.0.1:%1/feed/%2").arg(port).arg(n)));
        feed->setEtag(QString::fromLatin1(etagOf(n)));
    }
    store->save();
    UserDefaults::standardUserDefaults().synchronize();
    DatabaseManager::resetSharedDatabaseManagerForTesting();
    return 0;
}

// One start of the program; its probe's line, or why there is none.
QString start(const QString& home, bool display) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/.local/state"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(BRIMLET_STARTUP_PROBE));
    if (!display)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(BRIMLET_PROGRAM), {});
    if (!program.waitForFinished(180000)) {
        program.kill();
        program.waitForFinished();
        return QStringLiteral("the program did not settle within 180 s");
    }
    QString figures;
    for (const QByteArray& row : program.readAllStandardError().split('\n')) {
        if (row.startsWith("probe: stall"))
            benchLine(QString::fromUtf8(row.mid(7))); // asked for with BRIMLET_PROBE_STALLS=1
        else if (row.startsWith("probe: "))
            figures = QString::fromUtf8(row.mid(7));
    }
    if (!figures.isEmpty())
        return figures;
    return QStringLiteral("the program ended without the probe's figures (exit code %1)")
        .arg(program.exitCode());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Brimlet"));
    const QStringList args = QCoreApplication::arguments();
    const int phaseAt = int(args.indexOf(QStringLiteral("--phase")));
    if (phaseAt > 0 && phaseAt + 3 < args.size())
        return build(args.at(phaseAt + 2), args.at(phaseAt + 3).toInt());
    const int runsAt = int(args.indexOf(QStringLiteral("--runs")));
    const int runs = runsAt > 0 && runsAt + 1 < args.size() ? std::max(1, args.at(runsAt + 1).toInt()) : 3;
    const bool display = args.contains(QStringLiteral("--display"));

    auto server = std::make_unique<LoopbackHttpServer>();
    server->setFallbackHandler([](const LoopbackHttpServer::Request& request) {
        if (!request.path.startsWith("/feed/"))
            return Response::withStatus(404);
        if (request.header("If-None-Match") == etagOf(request.path.mid(6).toInt()))
            return Response::withStatus(304);
        return Response::withStatus(500);
    });
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/brimlet-startup-XXXXXX"));
    if (args.contains(QStringLiteral("--keep"))) {
        home.setAutoRemove(false);
        benchLine(QStringLiteral("home: %1").arg(home.path()));
    }
    QProcess builder;
    builder.setProcessChannelMode(QProcess::ForwardedChannels);
    builder.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--phase"), QStringLiteral("build"), home.path(), QString::number(server->port())});
    if (!builder.waitForFinished(-1) || builder.exitStatus() != QProcess::NormalExit ||
        builder.exitCode() != 0) {
        benchLine(QStringLiteral("build phase failed"));
        return 1;
    }
    for (const bool answering : {true, false}) {
        if (!answering)
            server.reset(); // every fetch is refused from here on
        for (int run = 1; run <= runs; ++run) {
            const QString figures = start(home.path(), display);
            qsizetype requests = 0;
            if (server) {
                requests = server->requests().size();
                server->clearRequests();
            }
            benchLine(QStringLiteral("start with 500 feeds / 100,000 episodes, %1, run %2: %3%4")
                          .arg(answering ? QStringLiteral("server answering 304")
                                         : QStringLiteral("server unreachable"))
                          .arg(run)
                          .arg(figures)
                          .arg(answering ? QStringLiteral(" (%1 feeds fetched)").arg(requests) : QString()));
        }
    }
    return 0;
}
