// Downloads of the same size from a loopback server, three at a time: once through the download
// operation and once with curl, in the same run. Prints both throughputs, the longest time the main
// thread was blocked, the pages first touched and the peak resident memory after a small and after a large
// round of three files, so growth with file size shows, and for twenty 2 MB files, where the fixed cost of
// each download shows. Then one episode fetched from another instance's file server on loopback, beside curl
// on that same server.
#include "CacheFileReflectors.h"
#include "CacheOperation.h"
#include "CacheOperationDelegate.h"
#include "LocalFileServer.h"
#include "LoopbackHttpServer.h"
#include "MemoryPolicy.h"
#include "OperationQueue.h"
#include "StallWatch.h"
#include "TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cstdio>
#include <sys/resource.h>

namespace {
class CountingDelegate : public CacheOperationDelegate {
public:
    void cacheOperationDidEnd(CacheOperation*) override { ++ends; }
    int ends = 0;
};

double peakRssMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Pages first touched by the process: in a virtual machine each costs microseconds, and buffers
// taken fresh for every block of a download add up to thousands of them.
long minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

constexpr int kSimultaneous = 3;

// Seconds for `count` downloads through the download operation, three at a time; 0 on failure.
// `stallMs` receives the longest time the main thread did not get to its timer meanwhile.
double runOperations(LoopbackHttpServer& server, const QString& folder, qint64 bytes, int count,
                     double* stallMs) {
    CountingDelegate delegate;
    OperationQueue queue(QStringLiteral("bench"), kSimultaneous);
    QList<std::shared_ptr<CacheOperation>> ops;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("op%1.mp3").arg(i);
        auto op = std::make_shared<CacheOperation>(
            server.url(QStringLiteral("/%1").arg(i)), Url::fromLocalFile(QDir(folder).filePath(name)),
            Url::fromLocalFile(QDir(folder).filePath(name + QStringLiteral(".part"))), name);
        op->setDelegate(&delegate);
        ops.append(op);
    }
    StallWatch watch;
    QElapsedTimer timer;
    timer.start();
    for (const auto& op : ops)
        queue.addOperation(op);
    while (delegate.ends < count) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    *stallMs = watch.longestMsUntilNow();
    queue.waitUntilAllOperationsAreFinished();
    for (int i = 0; i < count; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("op%1.mp3").arg(i));
        if (ops[i]->failed() || QFileInfo(path).size() != bytes) {
            std::fprintf(stderr, "download %d failed\n", i);
            return 0;
        }
        QFile::remove(path);
    }
    return seconds;
}

// The same downloads with curl, one process per file, three at a time.
double runCurl(LoopbackHttpServer& server, const QString& folder, qint64 bytes, int count) {
    QList<QProcess*> running;
    bool ok = true;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count || !running.isEmpty();) {
        if (i < count && running.size() < kSimultaneous) {
            auto* process = new QProcess;
            process->start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"),
                                                    QDir(folder).filePath(QStringLiteral("curl%1").arg(i)),
                                                    server.urlString(QStringLiteral("/%1").arg(i))});
            running.append(process);
            ++i;
            continue;
        }
        QProcess* first = running.takeFirst();
        ok = first->waitForFinished(-1) && first->exitCode() == 0 && ok;
        delete first;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    for (int i = 0; i < count; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("curl%1").arg(i));
        ok = ok && QFileInfo(path).size() == bytes;
        QFile::remove(path);
    }
    return ok ? seconds : 0;
}

void round(LoopbackHttpServer& server, const QString& folder, qint64 megabytes, int count = kSimultaneous) {
    const qint64 bytes = megabytes * 1048576;
    for (int i = 0; i < count; ++i)
        server.setResponse(QStringLiteral("/%1").arg(i),
                           LoopbackHttpServer::Response::generated(bytes, "audio/mpeg"));
    double stallMs = 0;
    const long faultsBefore = minorFaults();
    const double ours = runOperations(server, folder, bytes, count, &stallMs);
    const long faults = minorFaults() - faultsBefore;
    const double rssAfterOurs = peakRssMB();
    const double curl = runCurl(server, folder, bytes, count);
    const double total = count * double(bytes) / 1048576.0;
    std::printf("files=%d\n", count);
    std::printf("size_mb_each=%lld\n", static_cast<long long>(megabytes));
    std::printf("downloads_mb_per_s=%.1f\n", ours > 0 ? total / ours : 0.0);
    std::printf("curl_mb_per_s=%.1f\n", curl > 0 ? total / curl : 0.0);
    std::printf("ratio_to_curl=%.2f\n", (ours > 0 && curl > 0) ? curl / ours : 0.0);
    std::printf("main_thread_stall_ms=%.1f\n", stallMs);
    std::printf("peak_rss_mb=%.1f\n", rssAfterOurs);
    std::printf("page_faults=%ld\n", faults);
    std::fflush(stdout);
}
// One peer: the other instance's file server.
class OnePeer : public CacheFileReflectors {
public:
    explicit OnePeer(quint16 port) : m_port(port) {}
    QSet<QString> fileReflectors() const override { return {QStringLiteral("peer")}; }
    Url remoteURLWithLocalURL(const Url& localURL, const QString&) const override {
        return Url(QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(localURL.lastPathComponent()));
    }

private:
    quint16 m_port;
};

void peerRound(LoopbackHttpServer& origin, const QString& folder, qint64 megabytes) {
    const qint64 bytes = megabytes * 1048576;
    const QString name = QStringLiteral("0123456789abcdef0123456789abcdef.mp3");
    const QString peerFolder = QDir(folder).filePath(QStringLiteral("peer"));
    QDir().mkpath(peerFolder);
    {
        QFile file(QDir(peerFolder).filePath(name));
        if (!file.open(QIODevice::WriteOnly))
            return;
        for (qint64 offset = 0; offset < bytes; offset += 4194304)
            file.write(LoopbackHttpServer::generatedBody(offset, std::min<qint64>(4194304, bytes - offset)));
    }
    LocalFileServer peer;
    QString error;
    if (!peer.start(peerFolder, QHostAddress::LocalHost, 0, &error)) {
        std::fprintf(stderr, "peer server: %s\n", qPrintable(error));
        return;
    }
    peer.setServedFiles({{name, QString()}});
    origin.setResponse(QStringLiteral("/peer.mp3"),
                       LoopbackHttpServer::Response::generated(bytes, "audio/mpeg"));

    CountingDelegate delegate;
    OperationQueue queue(QStringLiteral("bench"), 1);
    const QString local = QDir(folder).filePath(name);
    auto op = std::make_shared<CacheOperation>(
        origin.url(QStringLiteral("/peer.mp3")), Url::fromLocalFile(local),
        Url::fromLocalFile(local + QStringLiteral(".part")), name, std::make_shared<OnePeer>(peer.port()));
    op->setDelegate(&delegate);
    QElapsedTimer timer;
    timer.start();
    queue.addOperation(op);
    while (delegate.ends < 1)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double ours = timer.nsecsElapsed() / 1e9;
    queue.waitUntilAllOperationsAreFinished();
    // From the peer when the podcast's server sent no whole file: only the first look at its
    // length and the few ranges the peer's copy is checked against.
    bool fromPeer = true;
    for (const auto& request : origin.requests(QStringLiteral("/peer.mp3")))
        fromPeer = fromPeer && (request.method == "HEAD" || request.hasHeader("Range"));
    const bool ok = !op->failed() && QFileInfo(local).size() == bytes && fromPeer;
    QFile::remove(local);

    QProcess curl;
    timer.restart();
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"), local,
                                        QStringLiteral("http://127.0.0.1:%1/%2").arg(peer.port()).arg(name)});
    const bool curlOk = curl.waitForFinished(-1) && curl.exitCode() == 0 && QFileInfo(local).size() == bytes;
    const double curlSeconds = timer.nsecsElapsed() / 1e9;
    QFile::remove(local);
    const double total = double(bytes) / 1048576.0;
    std::printf("peer_size_mb=%lld\n", static_cast<long long>(megabytes));
    std::printf("peer_downloads_mb_per_s=%.1f\n", ok ? total / ours : 0.0);
    std::printf("peer_curl_mb_per_s=%.1f\n", curlOk ? total / curlSeconds : 0.0);
    std::printf("peer_share_of_curl=%.2f\n", (ok && curlOk) ? curlSeconds / ours : 0.0);
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv) {
    applyMemoryPolicy(); // as the application does
    QCoreApplication app(argc, argv);
    const qint64 megabytes = argc > 1 ? QString::fromLocal8Bit(argv[1]).toLongLong() : 200;
    TempHome home;
    const QString folder = home.filePath(QStringLiteral("downloads"));
    QDir().mkpath(folder);
    LoopbackHttpServer server;
    // A small round first: the peak memory after the large round should hardly differ.
    round(server, folder, std::max<qint64>(1, megabytes / 10));
    round(server, folder, megabytes);
    // Many small files: the fixed cost of each download.
    round(server, folder, 2, 20);
    peerRound(server, folder, megabytes);
    return 0;
}
