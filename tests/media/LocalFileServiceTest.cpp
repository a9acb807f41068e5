/*
 * Tests the sharing of finished downloads between instances on a local network: the HTTP server
 * that hands out files, the service that finds peers, the download that asks a peer before the
 * origin, and the download manager that joins them. Discovery runs over a pretend network inside
 * the process, while the HTTP traffic uses real sockets on loopback. Announcements arrive through
 * the event loop, so tests wait for a peer list to settle before they rely on it. The download
 * tests then count the requests the origin received, which shows where the bytes came from.
 */
#include "LocalFileService.h"
#include "BRManagedObjectContext.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "CacheManager.h"
#include "CacheOperation.h"
#include "CacheOperationDelegate.h"
#include "DatabaseManager.h"
#include "DownloadManagerFixture.h"
#include "LocalFileServer.h"
#include "LoopbackHttpServer.h"
#include "OperationQueue.h"
#include "PeerCopyCheck.h"
#include "ServiceDiscovery.h"
#include "TempHome.h"
#include "UserDefaults.h"
#include "Wait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
using Server = LoopbackHttpServer;

// ---- A local network inside the process ----

class FakeServiceDiscovery;

// The records published on the pretend network, and everyone browsing it. Found, removed and
// resolved answers arrive later, from the event loop, as a real daemon's do.
class FakeNetwork {
public:
    // Browsing tells only of the service; address, port and text record follow when it is
    // resolved. Both halves are prepared at once here and handed out separately.
    struct Record {
        DiscoveredService service;
        ResolvedService resolved;
    };
    // The record is stored before browsers are told, so one that resolves it straight away finds
    // it. A publisher that also browses hears of its own record too, so leaving itself out is up
    // to the service under test.
    void announce(const QString& name, quint16 port, const QHash<QString, QByteArray>& txt) {
        Record record;
        record.service =
            DiscoveredService{name, LocalFileService::kServiceType, QStringLiteral("local"), 1, 0};
        record.resolved = ResolvedService{record.service, QStringLiteral("fakehost.local."),
                                          QStringLiteral("127.0.0.1"), port, txt};
        records.append(record);
        for (FakeServiceDiscovery* d : browsers)
            tellFound(d, record.service);
    }
    void withdraw(const QString& name);
    void tellFound(FakeServiceDiscovery* d, const DiscoveredService& service);

    QList<Record> records;
    // Not owned. browse adds an entry and the discovery's destructor removes it, so the network
    // has to outlive the discoveries that use it.
    QList<FakeServiceDiscovery*> browsers;
};

// Publishing and browsing go straight to the shared network, and answers come back as queued
// signals. Destroying a discovery ends its browsing but leaves its record in place, so an instance
// started again under the same name adds a second record; withdraw takes both away.
class FakeServiceDiscovery : public ServiceDiscovery {
public:
    explicit FakeServiceDiscovery(FakeNetwork& network) : m_network(network) {}
    ~FakeServiceDiscovery() override { m_network.browsers.removeAll(this); }

    void publish(const QString& name, const QString&, quint16 port,
                 const QHash<QString, QByteArray>& txt) override {
        publishedName = name;
        m_network.announce(name, port, txt);
    }
    void browse(const QString&) override {
        m_network.browsers.append(this);
        // Records published before browsing began are reported as well, so it does not matter
        // which instance starts first.
        for (const auto& record : m_network.records)
            m_network.tellFound(this, record.service);
    }
    void resolve(const DiscoveredService& service) override {
        for (const auto& record : m_network.records) {
            if (record.service.key() == service.key()) {
                // The answer is copied because the record may be withdrawn before the queued call
                // runs. A service that is no longer on the network gets no answer at all.
                const ResolvedService answer = record.resolved;
                QPointer<FakeServiceDiscovery> self(this);
                QMetaObject::invokeMethod(
                    this, [self, answer] { Q_EMIT self->resolved(answer); }, Qt::QueuedConnection);
            }
        }
    }

    QString publishedName;

private:
    FakeNetwork& m_network;
};

// The call is queued with d as its context, so Qt drops it if d is destroyed before the event loop
// gets to it. The service is captured by value, as the record may be gone by then.
void FakeNetwork::tellFound(FakeServiceDiscovery* d, const DiscoveredService& service) {
    QPointer<FakeServiceDiscovery> target(d);
    QMetaObject::invokeMethod(
        d, [target, service] { Q_EMIT target->found(service); }, Qt::QueuedConnection);
}

void FakeNetwork::withdraw(const QString& name) {
    // Counting down keeps the indexes still to be visited right when takeAt shortens the list. The
    // loop goes on after a match, since several records may share the name.
    for (int i = records.size() - 1; i >= 0; --i) {
        if (records.at(i).service.name != name)
            continue;
        const DiscoveredService service = records.takeAt(i).service;
        for (FakeServiceDiscovery* d : browsers) {
            QPointer<FakeServiceDiscovery> target(d);
            QMetaObject::invokeMethod(
                d, [target, service] { Q_EMIT target->removed(service); }, Qt::QueuedConnection);
        }
    }
}

// One instance's file service over its own downloads folder, listening on loopback.
struct Instance {
    Instance(FakeNetwork& network, const QString& id, const QString& folder) {
        QDir().mkpath(folder);
        service = std::make_unique<LocalFileService>(std::make_unique<FakeServiceDiscovery>(network), id);
        // Port 0 lets the system pick a free port, so several instances can listen in one process.
        // Tests that need the number read it back from the server.
        service->initFileReflector(folder, QHostAddress::LocalHost, 0, id);
        service->initFileDetector();
    }
    // Tests that start an instance again reset this pointer first. In a plain assignment the new
    // instance is built before the old one is released, so two services would run over the same
    // folder and identifier for a moment.
    std::unique_ptr<LocalFileService> service;
};

// A file that cannot be opened reads like an empty one, so callers compare the result with
// contents that are not empty.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE needs a void function and leaves only this one: after a failed open the calling test
// is marked as failed but goes on.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A raw exchange with a server: what was sent comes back as status, headers and body.
struct RawAnswer {
    int status = 0;
    QByteArray head;
    QByteArray body;
    // The name ends at the first colon, so a value may contain more of them, and the status line,
    // which has none, is passed over. An absent header gives an empty array; the range cases use
    // this to check that no Content-Range was sent.
    QByteArray header(const QByteArray& name) const {
        for (const QByteArray& line : head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
};

// Sends the request as it stands, malformed or not, and reads until the other side closes or is
// silent for five seconds, so it relies on the server closing after its answer. With no connection
// or no answer the status stays 0, which matches none of the codes expected. The calls block this
// thread, so the server has to work on another.
RawAnswer exchange(quint16 port, const QByteArray& request) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    RawAnswer answer;
    if (!socket.waitForConnected(5000))
        return answer;
    socket.write(request);
    QByteArray all;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        all += socket.readAll();
    // The last bytes and the close may arrive together, which ends the loop with data still in the
    // buffer.
    all += socket.readAll();
    const qsizetype end = all.indexOf("\r\n\r\n");
    answer.head = all.left(end);
    answer.body = end >= 0 ? all.mid(end + 4) : QByteArray();
    // In "HTTP/1.1 206" the code follows nine characters, the version and a space.
    answer.status = answer.head.mid(9, 3).toInt();
    return answer;
}

// Download tests pass this hash to the operation and name the local file after it. kName is built
// from it, so it has to be defined first.
const QString kHash = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kName = kHash + QStringLiteral(".mp3");

// ---- The file server ----

class LocalFileServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = home.filePath(QStringLiteral("Episodes"));
        QDir().mkpath(folder);
        writeFile(folder + QLatin1Char('/') + kName, "0123456789");
        writeFile(folder + QStringLiteral("/cccccccccccccccccccccccccccccccc.mp3"), "not served");
        writeFile(folder + QStringLiteral("/FileIndex.plist"), "index");
        writeFile(home.filePath(QStringLiteral("secret.txt")), "outside");
        QFile::link(home.filePath(QStringLiteral("secret.txt")),
                    folder + QStringLiteral("/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.mp3"));
        QDir().mkpath(folder + QStringLiteral("/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.mp3"));
        QString error;
        ASSERT_TRUE(server.start(folder, QHostAddress::LocalHost, 0, &error)) << error.toStdString();
        // The link, the folder and the index are listed on purpose, so that their refusal must
        // come from what they are and not from a missing entry. The file named with c is left out
        // for the opposite check: a regular file that was never listed.
        server.setServedFiles({{kName, QStringLiteral("\"e1\"")},
                               {QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.mp3"), QString()},
                               {QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.mp3"), QString()},
                               {QStringLiteral("FileIndex.plist"), QString()}});
    }
    // extra holds whole header lines, each with its own line end; the line end added last closes
    // the header.
    RawAnswer get(const QByteArray& target, const QByteArray& extra = {}, const QByteArray& method = "GET") {
        return exchange(server.port(), method + ' ' + target + " HTTP/1.1\r\nHost: x\r\n" + extra + "\r\n");
    }

    TempHome home;
    QString folder;
    // Declared last and so destroyed first, before the home that contains the folder it serves.
    LocalFileServer server;
};

TEST_F(LocalFileServerTest, ServesWholeFilesAndSingleRanges) {
    struct Case {
        const char* range;
        int status;
        QByteArray body;
        QByteArray contentRange;
    };
    // The ten bytes are numbered 0 to 9. A suffix of 3 starts at 10 - 3 = 7, an end of 100 is
    // brought back to 9, and a start of 10 is already past the end, so 416 reports only the size.
    // Requests of a form the server does not split up get the whole file with status 200.
    const Case cases[] = {
        {"", 200, "0123456789", ""},
        {"bytes=2-5", 206, "2345", "bytes 2-5/10"},
        {"bytes=7-", 206, "789", "bytes 7-9/10"},
        {"bytes=-3", 206, "789", "bytes 7-9/10"},
        {"bytes=8-100", 206, "89", "bytes 8-9/10"},
        {"bytes=10-", 416, "", "bytes */10"},
        {"bytes=1-2,4-5", 200, "0123456789", ""}, // several ranges: the whole file
        {"items=1-2", 200, "0123456789", ""},
        // Numbers too large to count: a first byte or a suffix past any file, a last byte at its end.
        {"bytes=99999999999999999999-", 416, "", "bytes */10"},
        {"bytes=-99999999999999999999", 416, "", "bytes */10"},
        {"bytes=99999999999999999999-99999999999999999999", 416, "", "bytes */10"},
        {"bytes=4-99999999999999999999", 206, "456789", "bytes 4-9/10"},
    };
    const QByteArray target = '/' + kName.toLatin1();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        // An empty range stands for a request without any Range header.
        const RawAnswer answer =
            get(target, *c.range ? QByteArray("Range: ") + c.range + "\r\n" : QByteArray());
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.body, c.body);
        EXPECT_EQ(answer.header("Content-Range"), c.contentRange);
        if (c.status != 416) {
            EXPECT_EQ(answer.header("ETag"), "\"e1\"");
        }
    }
    // HEAD gives the length a GET would have, but none of the ten bytes.
    const RawAnswer head = get(target, {}, "HEAD");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("Content-Length"), "10");
    EXPECT_TRUE(head.body.isEmpty());
}

TEST_F(LocalFileServerTest, AnswersNothingButServedRegularFilesOfItsFolder) {
    // Paths that would lead to the served file after tidying up, such as one with /x/../, a
    // doubled slash or upper case, are refused like the rest. The one answer for all of them, 404,
    // does not tell a file that exists but is not shared from one that is absent.
    const QByteArray refused[] = {
        "/cccccccccccccccccccccccccccccccc.mp3", // in the folder, not an episode it was told of
        "/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.mp3", // a link out of the folder
        "/bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb.mp3", // a folder
        "/FileIndex.plist",
        "/",
        "/../secret.txt",
        "/%2e%2e/secret.txt",
        "/" + kName.toLatin1() + "?x=1",
        "/" + kName.toLatin1() + "/",
        "/x/../" + kName.toLatin1(),
        "/" + kName.toUpper().toLatin1(),
        "//" + kName.toLatin1(),
    };
    for (const QByteArray& target : refused) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_EQ(get(target).status, 404);
    }
    // The method is refused even for a file that is served, and a line that is no request at all
    // gets its own code.
    EXPECT_EQ(get('/' + kName.toLatin1(), {}, "POST").status, 405);
    EXPECT_EQ(exchange(server.port(), "GARBAGE\r\n\r\n").status, 400);
}

TEST_F(LocalFileServerTest, TheHeaderLimitHoldsHoweverTheHeaderArrives) {
    const QByteArray target = "GET /" + kName.toLatin1() + " HTTP/1.1\r\n";
    const QByteArray large = "X-Filler: " + QByteArray(60 * 1024, 'a') + "\r\n";
    struct Case {
        const char* what;
        QByteArray header;
        int pieces; // sent in this many writes
        int status;
    };
    // The last case comes to 8066 bytes and passes. The large header comes to 61506 and must be
    // refused with 431 both when it arrives in one go and when it grows over many reads, where no
    // single read need be large.
    const Case cases[] = {
        {"small, at once", target + "\r\n", 1, 200},
        {"60 KB at once", target + large + "\r\n", 1, 431},
        {"60 KB in pieces", target + large + "\r\n", 16, 431},
        {"just under the limit", target + "X-Filler: " + QByteArray(8000, 'a') + "\r\n\r\n", 1, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        ASSERT_TRUE(socket.waitForConnected(5000));
        // Rounding up keeps the number of writes within pieces: 61506 bytes in 16 pieces gives
        // 3845 each, with 3831 left for the last.
        const qsizetype piece = (c.header.size() + c.pieces - 1) / c.pieces;
        // The server may answer and close before the whole header is sent, so writing stops once
        // the connection is gone.
        for (qsizetype at = 0; at < c.header.size() && socket.state() == QAbstractSocket::ConnectedState;
             at += piece) {
            socket.write(c.header.mid(at, piece));
            socket.waitForBytesWritten(5000);
        }
        QByteArray answer;
        while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
            answer += socket.readAll();
        answer += socket.readAll();
        EXPECT_EQ(answer.mid(9, 3).toInt(), c.status) << answer.left(40).toStdString();
    }
}

TEST_F(LocalFileServerTest, ConnectionsThatSendNoRequestHoldNoPlaceAndAreClosedSoon) {
    // Eight connections that say nothing: the others are still answered at once.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // The sockets are kept in the vector so that they stay open during the request below. If a
    // connection took a place before sending a request, these would fill them all and that request
    // would go unanswered.
    for (int i = 0; i < LocalFileServer::kMaxConnections; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server.port());
        ASSERT_TRUE(socket->waitForConnected(5000));
        idle.push_back(std::move(socket));
    }
    const RawAnswer answer = get('/' + kName.toLatin1());
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "0123456789");

    // Silent and trickling connections are closed when the request time is up.
    server.setTimeouts(200, LocalFileServer::kIdleTimeoutMs);
    QTcpSocket silent;
    QTcpSocket trickling;
    for (QTcpSocket* socket : {&silent, &trickling}) {
        socket->connectToHost(QHostAddress::LocalHost, server.port());
        ASSERT_TRUE(socket->waitForConnected(5000));
    }
    trickling.write("GET /");
    QTimer drip;
    // One letter every 20 ms keeps the connection active without ever completing the header. A
    // timer that started again with each byte would not run out, so closing this socket takes a
    // limit on the request as a whole.
    QObject::connect(&drip, &QTimer::timeout, &trickling, [&] { trickling.write("a"); });
    drip.start(20);
    EXPECT_TRUE(waitUntil([&] {
        return silent.state() == QAbstractSocket::UnconnectedState &&
               trickling.state() == QAbstractSocket::UnconnectedState;
    }));
    drip.stop();
    // Closing those two leaves the server able to answer the next request.
    EXPECT_EQ(get('/' + kName.toLatin1()).status, 200);
}

// Opening a FIFO for reading normally blocks until someone opens it for writing. If the server did
// that, its thread would stand still and other connections with it.
TEST_F(LocalFileServerTest, AFifoUnderAServedNameIsNotServedAndBlocksNothing) {
    const QString fifoName = QStringLiteral("eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee.mp3");
    const QByteArray fifoPath = QFile::encodeName(folder + QLatin1Char('/') + fifoName);
    ASSERT_EQ(::mkfifo(fifoPath.constData(), 0600), 0);
    server.setServedFiles({{kName, QString()}, {fifoName, QString()}});
    RawAnswer answer;
    // Served files reach the server's thread through its event queue.
    ASSERT_TRUE(waitUntil([&] { return (answer = get('/' + kName.toLatin1())).status == 200; }));
    answer = get('/' + fifoName.toLatin1());
    // A server stuck opening the FIFO is let go, so that a failing test ends.
    const int writer = ::open(fifoPath.constData(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        ::close(writer);
    // A server stuck in the open would have sent nothing, and the status would be 0 after the five
    // seconds exchange waits.
    EXPECT_EQ(answer.status, 404);
    EXPECT_EQ(get('/' + kName.toLatin1()).status, 200);
}

TEST_F(LocalFileServerTest, SlowReadersHoldAtMostEightConnectionsAndNeverTheOthers) {
    const QString big = QStringLiteral("dddddddddddddddddddddddddddddddd.mp3");
    // 16 MB is meant to be more than the socket buffers on both ends take in, so that the answers
    // stay unfinished and keep their places.
    writeFile(folder + QLatin1Char('/') + big, QByteArray(16 * 1024 * 1024, 'x'));
    server.setServedFiles({{kName, QString()}, {big, QString()}});
    // Eight readers ask for a large file and read nothing.
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < LocalFileServer::kMaxConnections; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        // Qt then holds at most one unread byte, so the rest backs up in the system's buffers and
        // finally at the server.
        socket->setReadBufferSize(1);
        socket->connectToHost(QHostAddress::LocalHost, server.port());
        ASSERT_TRUE(socket->waitForConnected(5000));
        socket->write("GET /" + big.toLatin1() + " HTTP/1.1\r\n\r\n");
        socket->flush();
        slow.push_back(std::move(socket));
    }
    // The ninth connection may start only when all the places are taken, or it would simply get
    // one of them.
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == LocalFileServer::kMaxConnections; }));
    // A ninth waits for a free place, and gets it when one of them goes.
    QTcpSocket ninth;
    ninth.connectToHost(QHostAddress::LocalHost, server.port());
    ASSERT_TRUE(ninth.waitForConnected(5000));
    ninth.write("GET /" + kName.toLatin1() + " HTTP/1.1\r\n\r\n");
    ninth.flush();
    runPendingEvents();
    // The peak is checked and not only the current count, so that going over the limit for a
    // moment would show as well.
    EXPECT_EQ(server.peakConnectionCount(), LocalFileServer::kMaxConnections);
    // abort drops the connection without waiting for the transfer, which frees one place for the
    // ninth.
    slow.front()->abort();
    QByteArray answer;
    ASSERT_TRUE(waitUntil([&] {
        answer += ninth.readAll();
        return answer.endsWith("0123456789");
    }));
    EXPECT_LE(server.peakConnectionCount(), LocalFileServer::kMaxConnections);
}

// ---- Finding the other instances ----

class LocalFileServiceTest : public ::testing::Test {
protected:
    TempHome home;
    FakeNetwork network;
};

TEST_F(LocalFileServiceTest, InstancesListEachOtherButNeverThemselvesNorOtherWebServers) {
    Instance a(network, QStringLiteral("uid-a"), home.filePath(QStringLiteral("a")));
    Instance b(network, QStringLiteral("uid-b"), home.filePath(QStringLiteral("b")));
    // This record is announced under the same service type but carries no identifier in its text
    // record, so it must not be taken for a peer.
    network.announce(QStringLiteral("Printer"), 631, {{QStringLiteral("note"), "office"}});
    ASSERT_TRUE(waitUntil([&] {
        return a.service->fileReflectors() == QSet<QString>{QStringLiteral("uid-b")} &&
               b.service->fileReflectors() == QSet<QString>{QStringLiteral("uid-a")};
    }));
    // Answers still queued, such as those about the printer, are let through before the list is
    // checked once more.
    runPendingEvents();
    EXPECT_EQ(a.service->fileReflectors(), QSet<QString>{QStringLiteral("uid-b")});

    // The peer's URL of a download: its resolved address and port, and the local file's name.
    const Url url = a.service->remoteURLWithLocalURL(Url::fromLocalFile(QStringLiteral("/x/") + kName),
                                                     QStringLiteral("uid-b"));
    EXPECT_EQ(url.absoluteString(),
              QStringLiteral("http://127.0.0.1:%1/%2").arg(b.service->server()->port()).arg(kName));

    // An instance whose settings were reset comes back as a new peer; one that goes is dropped.
    int changes = 0;
    QObject::connect(a.service.get(), &LocalFileService::fileReflectorsChanged, [&] { ++changes; });
    // Only the record disappears while b goes on running, so the peer is dropped because of the
    // removal and not because a request failed.
    network.withdraw(QStringLiteral("Brimlet on 'uid-b'"));
    ASSERT_TRUE(waitUntil([&] { return a.service->fileReflectors().isEmpty(); }));
    Instance reset(network, QStringLiteral("uid-b2"), home.filePath(QStringLiteral("b2")));
    ASSERT_TRUE(
        waitUntil([&] { return a.service->fileReflectors() == QSet<QString>{QStringLiteral("uid-b2")}; }));
    // One signal for the peer that left and one for the peer that came; extra ones are allowed.
    EXPECT_GE(changes, 2);

    // A peer that failed is left alone for a while.
    a.service->reflectorDidFail(QStringLiteral("uid-b2"));
    EXPECT_TRUE(a.service->fileReflectors().isEmpty());
}

// ---- Asking a peer first ----

class RecordingDelegate : public CacheOperationDelegate {
public:
    void cacheOperationDidEnd(CacheOperation*) override { ++ends; }
    void cacheOperation(CacheOperation*, qint64) override {}
    void cacheOperationDidFail(CacheOperation*) override {}
    int ends = 0;
};

// Instance b downloads from a loopback origin while instance a, or a stranger put in its place,
// acts as the peer. The origin keeps a log of its requests, from which the helpers tell a probe, a
// comparison of ranges and a whole download apart.
class PeerDownloadTest : public LocalFileServiceTest {
protected:
    void SetUp() override {
        // The interval is a static setting, so TearDown puts it back to 0.5 for the tests that
        // follow; 0.02 keeps the waits short.
        CacheOperation::setPollInterval(0.02);
        QDir().mkpath(home.filePath(QStringLiteral("partial")));
        origin.setResponse(QStringLiteral("/e.mp3"), originAnswer(kLength, "\"v1\""));
    }
    // Operations hold plain pointers to the delegate and to b's service, so none may still be
    // running when the fixture's members are destroyed.
    void TearDown() override {
        queue.cancelAllOperations();
        queue.waitUntilAllOperationsAreFinished();
        CacheOperation::setPollInterval(0.5);
    }
    static Server::Response originAnswer(qint64 length, const QByteArray& etag) {
        Server::Response r = Server::Response::generated(length, "audio/mpeg");
        r.addHeader("ETag", etag);
        return r;
    }
    // Instance B downloads the episode, asking instance A first.
    std::shared_ptr<CacheOperation> download(const QString& user = {}) {
        const QString local = b.service ? home.filePath(QStringLiteral("b/")) + kName : QString();
        // The empty deleter leaves b.service as the owner of the service, so b may be reset only
        // after the operation has finished.
        auto op = std::make_shared<CacheOperation>(
            origin.url(QStringLiteral("/e.mp3")), Url::fromLocalFile(local),
            Url::fromLocalFile(home.filePath(QStringLiteral("partial/")) + kName + QStringLiteral(".part")),
            kHash, std::shared_ptr<CacheFileReflectors>(b.service.get(), [](CacheFileReflectors*) {}));
        // A user name marks the feed as private. With an empty one the password stays empty too.
        op->setUsername(user);
        op->setPassword(user.isEmpty() ? QString() : QStringLiteral("pw"));
        op->setDelegate(&delegate);
        queue.addOperation(op);
        // The delegate's call and the finished state need not come at the same moment, so both are
        // awaited, for up to 20 seconds.
        EXPECT_TRUE(waitUntil([&] { return delegate.ends > 0 && op->isFinished(); }, 20000));
        runPendingEvents();
        return op;
    }
    // A holds the episode as finished download with the origin's ETag it recorded.
    void peerHolds(const QByteArray& bytes, const QString& etag) {
        writeFile(home.filePath(QStringLiteral("a/")) + kName, bytes);
        a.service->setServedFiles({{kName, etag}});
    }
    void waitForPeers() {
        ASSERT_TRUE(
            waitUntil([&] { return b.service->fileReflectors() == QSet<QString>{QStringLiteral("uid-a")}; }));
    }
    // Counts range requests as well as whole downloads: whatever is not a HEAD is taken for a GET.
    int originGets() const { return int(origin.requests(QStringLiteral("/e.mp3")).size()) - originHeads(); }
    // The bytes asked of the origin in range requests.
    qint64 originRangeBytesAsked() const {
        qint64 total = 0;
        for (const auto& r : origin.requests(QStringLiteral("/e.mp3"))) {
            // "bytes=0-1023" loses its first six characters and splits into 0 and 1023, which
            // makes 1023 - 0 + 1 = 1024 bytes. Without a Range header the split gives a single
            // part, so whole downloads are not added. Both ends of a range have to be present.
            const QList<QByteArray> range = r.header("Range").mid(6).split('-');
            if (r.method == "GET" && range.size() == 2)
                total += range.at(1).toLongLong() - range.at(0).toLongLong() + 1;
        }
        return total;
    }
    int originHeads() const {
        int n = 0;
        for (const auto& r : origin.requests(QStringLiteral("/e.mp3")))
            n += r.method == "HEAD";
        return n;
    }

    static constexpr qint64 kLength = 200000;
    Server origin;
    // Both instances are built from network and home, which belong to the base fixture and
    // therefore exist already. a starts first, and b learns of its record when it begins to
    // browse.
    Instance a{network, QStringLiteral("uid-a"), home.filePath(QStringLiteral("a"))};
    Instance b{network, QStringLiteral("uid-b"), home.filePath(QStringLiteral("b"))};
    OperationQueue queue{QStringLiteral("test"), 3};
    RecordingDelegate delegate;
};

TEST_F(PeerDownloadTest, AMatchingCopyComesFromThePeerAndTheOriginIsOnlyAsked) {
    peerHolds(Server::generatedBody(0, kLength), QStringLiteral("\"v1\""));
    waitForPeers();
    auto op = download();
    EXPECT_FALSE(op->failed());
    EXPECT_EQ(fileBytes(home.filePath(QStringLiteral("b/")) + kName), Server::generatedBody(0, kLength));
    // The HEAD brings the length and ETag that the peer's copy has to match.
    EXPECT_EQ(originHeads(), 1);
    // The origin is asked only for the small ranges the peer's copy is compared with.
    EXPECT_EQ(originGets(), PeerCopyCheck::chooseRanges(0, kLength).size());
    EXPECT_LE(originRangeBytesAsked(), kLength / PeerCopyCheck::kCostDivisor);
    EXPECT_EQ(op->originEtag(), QStringLiteral("\"v1\""));
    // A peer whose copy was good stays on the list for the next download.
    EXPECT_EQ(b.service->fileReflectors(), QSet<QString>{QStringLiteral("uid-a")});
}

// Anyone on the network may announce itself as a peer and answer with the length and ETag the
// podcast's server gives to anyone: its bytes are never kept.
TEST_F(PeerDownloadTest, AStrangersCopyIsNeverKept) {
    const QByteArray wrong = QByteArray(kLength, 'x');
    struct Case {
        const char* what;
        Server::Response peer;
        bool originHasRanges;
        bool distrusted; // the peer is never asked again
    };
    // Length and ETag are those of the real file, so only a comparison of the bytes can show the
    // difference.
    Server::Response wholeWrong = Server::Response::ok(wrong, "audio/mpeg");
    wholeWrong.addHeader("ETag", "\"v1\"");
    // Wrong only after the start, which an impostor might copy from the podcast's server.
    QByteArray mostlyRight = Server::generatedBody(0, kLength);
    // The first kRangeBytes bytes stay right and all the rest is replaced, with the length
    // unchanged. A check that looked only at the start would accept this copy.
    mostlyRight.replace(PeerCopyCheck::kRangeBytes, kLength - PeerCopyCheck::kRangeBytes,
                        QByteArray(kLength - PeerCopyCheck::kRangeBytes, 'x'));
    Server::Response tail = Server::Response::ok(mostlyRight, "audio/mpeg");
    tail.addHeader("ETag", "\"v1\"");
    // A transfer cut after 100000 of 200000 bytes is a failure and not a proven lie, so this peer
    // may be asked again although its bytes are wrong.
    Server::Response brokenOff = wholeWrong;
    brokenOff.interruption = Server::Interruption::DropAfterBytes;
    brokenOff.interruptAfterBytes = kLength / 2;
    // This copy is right, but the origin in its case offers no ranges to compare it with. It is
    // given up all the same, and the peer is not blamed.
    Server::Response right = Server::Response::ok(Server::generatedBody(0, kLength), "audio/mpeg");
    right.addHeader("ETag", "\"v1\"");
    const Case cases[] = {
        {"other bytes, same length and ETag", wholeWrong, true, true},
        {"right start, other bytes after it", tail, true, true},
        {"other bytes, broken off half-way", brokenOff, true, false},
        {"the podcast's server sends no ranges", right, false, false},
    };
    // With the genuine peer gone, the stranger is the only one a download can turn to.
    network.withdraw(QStringLiteral("Brimlet on 'uid-a'"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Server stranger;
        stranger.setResponse(QLatin1Char('/') + kName, c.peer);
        Server::Response originFile = originAnswer(kLength, "\"v1\"");
        originFile.acceptRanges = c.originHasRanges;
        origin.setResponse(QStringLiteral("/e.mp3"), originFile);
        origin.clearRequests();
        delegate.ends = 0;
        // Without this the file from the case before could pass for the new result.
        QFile::remove(home.filePath(QStringLiteral("b/")) + kName);
        // The old service goes before the new one starts, and with it what it remembered about
        // peers.
        b.service.reset();
        b = Instance(network, QStringLiteral("uid-b"), home.filePath(QStringLiteral("b")));
        // A peer that merely failed is asked again at once; one that lied never is.
        b.service->setFailedPeerPause(0);
        network.announce(QStringLiteral("stranger"), stranger.port(),
                         {{LocalFileService::kIdentifierKey, "uid-stranger"}});
        ASSERT_TRUE(waitUntil(
            [&] { return b.service->fileReflectors() == QSet<QString>{QStringLiteral("uid-stranger")}; }));
        auto op = download();
        EXPECT_FALSE(op->failed());
        // The operation asks the stranger once. A connection the stranger closes may be opened once
        // more by the network layer itself, with the same request, when it had read none of the
        // answer yet; a second request of the operation's own would resume (a Range header).
        const auto asked = stranger.requests(QLatin1Char('/') + kName);
        if (c.peer.interruption == Server::Interruption::None)
            EXPECT_EQ(asked.size(), 1);
        else
            EXPECT_TRUE(asked.size() == 1 || (asked.size() == 2 && !asked.last().hasHeader("Range")));
        EXPECT_EQ(fileBytes(home.filePath(QStringLiteral("b/")) + kName), Server::generatedBody(0, kLength));
        // The file kept is the one the podcast's server sent whole.
        int wholeFromOrigin = 0;
        // A GET without a Range header is a whole download; those with one only compared parts of
        // the peer's copy.
        for (const auto& r : origin.requests(QStringLiteral("/e.mp3")))
            wholeFromOrigin += r.method == "GET" && !r.hasHeader("Range");
        EXPECT_EQ(wholeFromOrigin, 1);
        EXPECT_EQ(b.service->fileReflectors().isEmpty(), c.distrusted);
        // The record would outlast this case's server, and the next b would find it and have two
        // strangers to choose from.
        network.withdraw(QStringLiteral("stranger"));
    }
}

// The ranges cost the podcast's server at most a fiftieth of the file and meet a changed stretch of a
// 20 MB file with the chances printed (measured over random ranges and stretches).
TEST(PeerCopyCheckRanges, MeetChangedStretchesAtASmallCost) {
    constexpr qint64 kMB = 1048576;
    for (const qint64 size : {qint64(40000), qint64(200000), 2 * kMB, 20 * kMB, 700 * kMB}) {
        SCOPED_TRACE(size);
        const auto ranges = PeerCopyCheck::chooseRanges(0, size);
        qint64 bytes = 0;
        for (const auto& [offset, length] : ranges) {
            EXPECT_TRUE(offset >= 0 && length > 0 && offset + length <= size);
            bytes += length;
        }
        // At 20 MB this asks for more than 20 ranges, so their number grows with the file and does
        // not stay at the minimum.
        EXPECT_GT(ranges.size(), std::max<qint64>(PeerCopyCheck::kMinimumRanges, size / kMB));
        EXPECT_LE(bytes, size / PeerCopyCheck::kCostDivisor);
    }
    const qint64 size = 20 * kMB;
    constexpr int kTrials = 2000;
    // A rate of 1.0 allows no miss in 2000 trials, so from 3 % on the ranges have to be spread
    // over the file; chance alone would not do. Smaller stretches may slip through, hence the
    // lower bounds.
    const struct {
        double changed; // the share of the file changed, in one stretch
        double atLeast; // the share of trials that must catch it
    } cases[] = {{0.001, 0.05}, {0.01, 0.6}, {0.03, 1.0}, {0.10, 1.0}};
    for (const auto& c : cases) {
        const qint64 stretch = qint64(c.changed * double(size));
        int caught = 0;
        for (int trial = 0; trial < kTrials; ++trial) {
            // bounded leaves out its upper limit, so the + 1 lets the stretch also end exactly at
            // the end of the file.
            const qint64 from = qint64(QRandomGenerator::global()->bounded(quint64(size - stretch + 1)));
            const auto ranges = PeerCopyCheck::chooseRanges(0, size);
            caught += std::any_of(ranges.cbegin(), ranges.cend(), [&](const auto& r) {
                // Both are half-open intervals, and they meet when each begins before the other
                // ends. A range that stops just where the stretch begins does not count.
                return r.first < from + stretch && from < r.first + r.second;
            });
        }
        const double rate = double(caught) / kTrials;
        std::printf(
            "peer copy of 20 MB with %.1f %% changed in one stretch: caught in %.1f %% of %d trials\n",
            c.changed * 100.0, rate * 100.0, kTrials);
        EXPECT_GE(rate, c.atLeast) << c.changed;
    }
}

// A few changed bytes slip between any ranges compared; where the podcast's server gives a checksum
// of the whole file, the whole copy is held to it.
TEST_F(PeerDownloadTest, AChangedCopyIsCaughtByThePodcastServersChecksum) {
    const QByteArray body = Server::generatedBody(0, kLength);
    QByteArray changed = body;
    // 64 bytes are overwritten at offset 100000, which keeps the length. Ranges would seldom meet
    // so small a change.
    changed.replace(kLength / 2, 64, QByteArray(64, 'x'));
    // The checksums are taken from the right body, as the origin would state them, whatever the
    // peer holds.
    auto base64 = [&](QCryptographicHash::Algorithm a) {
        return QCryptographicHash::hash(body, a).toBase64();
    };
    const QByteArray md5Etag = '"' + QCryptographicHash::hash(body, QCryptographicHash::Md5).toHex() + '"';
    struct Case {
        const char* what;
        QByteArray header; // empty: none, the ETag is the MD5
        QByteArray value;
        QByteArray etag;
        bool onHead;
        bool onRanges;
    };
    // The cases vary the header, its place and its form. The second puts an algorithm that is not
    // meant to be used before the SHA-512, so reading must go on past the first entry, and the
    // third gives two checksums in one header.
    const Case cases[] = {
        {"Repr-Digest", "Repr-Digest", "sha-256=:" + base64(QCryptographicHash::Sha256) + ":", "\"v1\"", true,
         true},
        {"Repr-Digest on range answers only", "Repr-Digest",
         "unixsum=:AAA=:, sha-512=:" + base64(QCryptographicHash::Sha512) + ":", "\"v1\"", false, true},
        {"Digest", "Digest",
         "SHA-256=" + base64(QCryptographicHash::Sha256) + ",MD5=" + base64(QCryptographicHash::Md5),
         "\"v1\"", true, true},
        {"Content-MD5 on the HEAD answer", "Content-MD5", base64(QCryptographicHash::Md5), "\"v1\"", true,
         false},
        {"an ETag that is the MD5", {}, {}, md5Etag, false, false},
    };
    for (const Case& c : cases) {
        for (const bool honest : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (honest ? ", same copy" : ", changed copy"));
            // c is copied into the handler, because the origin keeps the handler after this case
            // is over.
            origin.setHandler(QStringLiteral("/e.mp3"), [c](const Server::Request& r) {
                Server::Response answer = originAnswer(kLength, c.etag);
                // Requests without a Range header, which are the HEAD and a whole GET, follow
                // onHead; range requests follow onRanges.
                if (!c.header.isEmpty() && (r.hasHeader("Range") ? c.onRanges : c.onHead))
                    answer.addHeader(c.header, c.value);
                return answer;
            });
            origin.clearRequests();
            delegate.ends = 0;
            QFile::remove(home.filePath(QStringLiteral("b/")) + kName);
            // Both copies are announced with the origin's ETag, so the ETag cannot tell them
            // apart.
            peerHolds(honest ? body : changed, QString::fromLatin1(c.etag));
            b.service.reset();
            b = Instance(network, QStringLiteral("uid-b"), home.filePath(QStringLiteral("b")));
            b.service->setFailedPeerPause(0);
            waitForPeers();
            auto op = download();
            EXPECT_FALSE(op->failed());
            EXPECT_EQ(fileBytes(home.filePath(QStringLiteral("b/")) + kName), body);
            int wholeFromOrigin = 0;
            for (const auto& r : origin.requests(QStringLiteral("/e.mp3")))
                wholeFromOrigin += r.method == "GET" && !r.hasHeader("Range");
            // The honest copy is kept without a whole download. The changed one is thrown away and
            // the file fetched once from the origin.
            EXPECT_EQ(wholeFromOrigin, honest ? 0 : 1);
            // A checksum from the HEAD answer settles it without asking for ranges.
            if (honest && (c.onHead || c.header.isEmpty())) {
                EXPECT_EQ(originGets(), 0);
            }
            // A copy that fails the server's own checksum is a lie; an ETag may be no MD5 at all.
            if (!c.header.isEmpty()) {
                // The pause after a failure is zero, so a peer missing from the list has been
                // distrusted for good.
                EXPECT_EQ(b.service->fileReflectors().isEmpty(), !honest);
            }
        }
    }
}

// Without a checksum, ranges are compared: one in each stretch of the file, so that a changed
// stretch of a few percent of a large episode is always met.
TEST_F(PeerDownloadTest, AChangedStretchOfALargeFileIsCaughtByTheRanges) {
    constexpr qint64 kLarge = 20 * 1048576;
    // 3 % of 20971520 is 629145 bytes. The last stretch starts at nine tenths and still ends
    // inside the file, so the replacement does not change its length.
    constexpr qint64 kStretch = kLarge * 3 / 100;
    const QByteArray body = Server::generatedBody(0, kLarge);
    // Takes the place of the shorter answer from SetUp. It has no checksum, and its ETag is not an
    // MD5, so only the ranges can find the change.
    origin.setResponse(QStringLiteral("/e.mp3"), originAnswer(kLarge, "\"v1\""));
    for (const double at : {0.1, 0.5, 0.9}) {
        SCOPED_TRACE(at);
        QByteArray changed = body;
        changed.replace(qint64(at * double(kLarge)), kStretch, QByteArray(kStretch, 'x'));
        origin.clearRequests();
        delegate.ends = 0;
        QFile::remove(home.filePath(QStringLiteral("b/")) + kName);
        peerHolds(changed, QStringLiteral("\"v1\""));
        b.service.reset();
        b = Instance(network, QStringLiteral("uid-b"), home.filePath(QStringLiteral("b")));
        b.service->setFailedPeerPause(0);
        waitForPeers();
        auto op = download();
        EXPECT_FALSE(op->failed());
        // Compared inside EXPECT_TRUE so that a failure does not print two arrays of 20 MB.
        EXPECT_TRUE(fileBytes(home.filePath(QStringLiteral("b/")) + kName) == body);
        EXPECT_TRUE(b.service->fileReflectors().isEmpty()); // never asked again
        // The limit on the cost holds even when the comparison finds a difference.
        EXPECT_LE(originRangeBytesAsked(), kLarge / PeerCopyCheck::kCostDivisor);
    }
}

TEST_F(PeerDownloadTest, APeerCopyThatDiffersOrIsMissingFallsBackToThePodcastsServer) {
    struct Case {
        const char* what;
        QByteArray peerBytes; // empty: the peer does not hold it
        QString peerEtag;
    };
    // The first case is one byte short with the right ETag, the second has the right bytes under
    // another ETag. Each of the two has to be enough to refuse the copy.
    const Case cases[] = {
        {"other length", Server::generatedBody(0, kLength - 1), QStringLiteral("\"v1\"")},
        {"other ETag", Server::generatedBody(0, kLength), QStringLiteral("\"v0\"")},
        {"not there", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        origin.clearRequests();
        delegate.ends = 0;
        QFile::remove(home.filePath(QStringLiteral("b/")) + kName);
        // In the last case nothing is written in its place, so a still lists the name from the
        // case before but has no file behind it.
        QFile::remove(home.filePath(QStringLiteral("a/")) + kName);
        if (!c.peerBytes.isEmpty())
            peerHolds(c.peerBytes, c.peerEtag);
        // A fresh B: a failed peer is otherwise left alone for minutes.
        b.service.reset();
        b = Instance(network, QStringLiteral("uid-b"), home.filePath(QStringLiteral("b")));
        waitForPeers();
        auto op = download();
        EXPECT_FALSE(op->failed());
        EXPECT_EQ(fileBytes(home.filePath(QStringLiteral("b/")) + kName), Server::generatedBody(0, kLength));
        // The single GET is the whole download: these differences show without comparing any
        // ranges.
        EXPECT_EQ(originGets(), 1);
        // Unlike the tests that set the pause to zero, this one keeps the usual pause, so a plain
        // failure is enough to empty the list.
        EXPECT_TRUE(b.service->fileReflectors().isEmpty()); // the peer is skipped for a while
    }
}

TEST_F(PeerDownloadTest, PrivateEpisodesAndSilentPeersGoStraightToThePodcastsServer) {
    peerHolds(Server::generatedBody(0, kLength), QStringLiteral("\"v1\""));
    waitForPeers();
    // A feed with credentials: the peer is not asked and the origin gets no probe.
    auto op = download(QStringLiteral("user"));
    EXPECT_FALSE(op->failed());
    // No HEAD shows that no comparison was prepared, and the single GET is the download itself.
    // The peer stays on the list, as it was never tried.
    EXPECT_EQ(originHeads(), 0);
    EXPECT_EQ(originGets(), 1);
    EXPECT_EQ(b.service->fileReflectors(), QSet<QString>{QStringLiteral("uid-a")});

    // A peer that accepts the connection and never answers is given up after two seconds.
    Server silent;
    // The handler answers any path, so the test need not know which name is asked for.
    silent.setFallbackHandler([](const Server::Request&) {
        Server::Response r = Server::Response::ok("x");
        r.interruption = Server::Interruption::StallBeforeAnswer;
        return r;
    });
    network.withdraw(QStringLiteral("Brimlet on 'uid-a'"));
    network.announce(QStringLiteral("silent"), quint16(silent.url(QStringLiteral("/")).port()),
                     {{LocalFileService::kIdentifierKey, "uid-silent"}});
    ASSERT_TRUE(waitUntil(
        [&] { return b.service->fileReflectors() == QSet<QString>{QStringLiteral("uid-silent")}; }));
    QFile::remove(home.filePath(QStringLiteral("b/")) + kName);
    origin.clearRequests();
    delegate.ends = 0;
    op = download();
    EXPECT_FALSE(op->failed());
    // The one GET is the whole file: without a copy from the peer there is nothing to compare.
    EXPECT_EQ(originGets(), 1);
    EXPECT_EQ(fileBytes(home.filePath(QStringLiteral("b/")) + kName), Server::generatedBody(0, kLength));
}

// ---- The download manager's service ----

class CacheManagerFileServiceTest : public DownloadManagerTest {
protected:
    void SetUp() override {
        DownloadManagerTest::SetUp();
        // Set before a test makes the manager, so that its file server listens on loopback only.
        UserDefaults::standardUserDefaults().setObject(QStringLiteral("FileReflectorAddress"),
                                                       QStringLiteral("127.0.0.1"));
    }
    // The shared manager, made as the composition root makes it: with the local network's discovery.
    CacheManager* makeManager() {
        return CacheManager::makeSharedCacheManager(
            [this] { return std::make_unique<FakeServiceDiscovery>(network); });
    }
    FakeNetwork network;
};

TEST_F(CacheManagerFileServiceTest, ServesFinishedDownloadsToAnotherInstanceButNotPrivateOnes) {
    auto* context = DatabaseManager::sharedDatabaseManager()->objectContext();
    auto episodeOf = [&](CDFeed* feed, int i) {
        auto* e = context->insert<CDEpisode>(QStringLiteral("Episode"));
        // Pads the number on the left with the letter a to 32 characters, so 1 becomes 31 times a
        // and then 1. Each episode gets its own hash of the usual length.
        e->setObjectHash(QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('a')));
        e->setGuid(QString::number(i));
        e->setFeed(feed);
        auto* m = context->insert<CDMedium>(QStringLiteral("Medium"));
        m->setFileURL(server.url(QStringLiteral("/%1.mp3").arg(i)));
        m->setMimeType(QStringLiteral("audio/mpeg"));
        e->addMedium(m);
        // The length depends on the number, 5001 for the first episode and 5003 for the third, so
        // a file mixed up with another would be noticed.
        Server::Response r = Server::Response::generated(5000 + i, "audio/mpeg");
        r.addHeader("ETag", "\"" + QByteArray::number(i) + "\"");
        server.setResponse(QStringLiteral("/%1.mp3").arg(i), r);
        return e;
    };
    auto* open = context->insert<CDFeed>(QStringLiteral("Feed"));
    open->setSourceURL(server.url(QStringLiteral("/open.xml")));
    auto* locked = context->insert<CDFeed>(QStringLiteral("Feed"));
    locked->setSourceURL(server.url(QStringLiteral("/locked.xml")));
    // The user name is all that sets this feed apart from the open one.
    locked->setUsername(QStringLiteral("user"));
    CDEpisode* shared = episodeOf(open, 1);
    CDEpisode* privateEpisode = episodeOf(locked, 2);

    CacheManager* manager = makeManager();
    // Read after the manager was made; it is the name under which the other instance must list
    // this one.
    const QString identifier =
        UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("FileReflectorUID"));
    ASSERT_FALSE(identifier.isEmpty());
    ASSERT_NE(manager->fileService(), nullptr);
    ASSERT_TRUE(manager->fileService()->server()->isListening());
    ASSERT_TRUE(manager->cacheEpisode(shared));
    ASSERT_TRUE(manager->cacheEpisode(privateEpisode));
    // Both are awaited, so that the 404 for the private episode further down is about a file that
    // is really there.
    ASSERT_TRUE(waitUntil(
        [&] { return manager->episodeIsCached(shared) && manager->episodeIsCached(privateEpisode); }));
    runPendingEvents();

    // The other instance sees this one and gets the open episode's file, with the origin's ETag.
    Instance other(network, QStringLiteral("uid-other"), home->filePath(QStringLiteral("other")));
    ASSERT_TRUE(waitUntil([&] { return other.service->fileReflectors() == QSet<QString>{identifier}; }));
    const quint16 port = manager->fileService()->server()->port();
    const auto nameOf = [&](CDEpisode* e) {
        return manager->URLForCachedEpisode(e).lastPathComponent().toLatin1();
    };
    // The served files follow the file index, written shortly after a download ends; an index
    // written for the other download's end may already list the file before its own end brought
    // the origin's ETag, which the next index then carries.
    RawAnswer answer;
    EXPECT_TRUE(waitUntil([&] {
        answer = exchange(port, "GET /" + nameOf(shared) + " HTTP/1.1\r\n\r\n");
        return answer.status == 200 && answer.header("ETag") == "\"1\"";
    }));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, Server::generatedBody(0, 5001));
    EXPECT_EQ(answer.header("ETag"), "\"1\"");
    EXPECT_EQ(exchange(port, "GET /" + nameOf(privateEpisode) + " HTTP/1.1\r\n\r\n").status, 404);
    // The index exists on disk, so the 404 that follows is a refusal and not a missing file.
    EXPECT_TRUE(QFile::exists(
        QDir(CacheManager::_pathToStorageLocation()).filePath(QStringLiteral("FileIndex.plist"))));
    EXPECT_EQ(exchange(port, "GET /FileIndex.plist HTTP/1.1\r\n\r\n").status, 404);

    // And the other way: an episode the other instance holds comes from it.
    CDEpisode* third = episodeOf(open, 3);
    // The name can be asked for before the episode is cached, which lets the other instance hold
    // the file under the name this one will request.
    const QString thirdName = QString::fromLatin1(nameOf(third));
    writeFile(home->filePath(QStringLiteral("other/")) + thirdName, Server::generatedBody(0, 5003));
    other.service->setServedFiles({{thirdName, QStringLiteral("\"3\"")}});
    // Forgets the earlier requests, so that the list read below begins with this download.
    server.clearRequests();
    ASSERT_TRUE(manager->cacheEpisode(third));
    ASSERT_TRUE(waitUntil([&] { return manager->episodeIsCached(third); }));
    EXPECT_EQ(fileBytes(manager->URLForCachedEpisode(third).toLocalFile()), Server::generatedBody(0, 5003));
    // The origin is asked for the length and ETag, then for the ranges compared: a file this small
    // is compared whole.
    const auto asked = server.requests(QStringLiteral("/3.mp3"));
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.at(0).method, "HEAD");
    // Bytes 0 to 5002 are all 5003 of them. With exactly two requests there was no whole download
    // from the origin.
    EXPECT_EQ(asked.at(1).header("Range"), "bytes=0-5002");
}

TEST_F(CacheManagerFileServiceTest, SwitchedOffNothingListensAndNoPeerIsAsked) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Switched off before the manager is made, so that its start is covered too.
    defaults.setBool(CacheManager::kEnableLocalNetworkSharingKey, false);
    auto* context = DatabaseManager::sharedDatabaseManager()->objectContext();
    auto* feed = context->insert<CDFeed>(QStringLiteral("Feed"));
    feed->setSourceURL(server.url(QStringLiteral("/feed.xml")));
    auto* episode = context->insert<CDEpisode>(QStringLiteral("Episode"));
    episode->setObjectHash(QStringLiteral("1").repeated(32));
    episode->setGuid(QStringLiteral("1"));
    episode->setFeed(feed);
    auto* medium = context->insert<CDMedium>(QStringLiteral("Medium"));
    medium->setFileURL(server.url(QStringLiteral("/1.mp3")));
    medium->setMimeType(QStringLiteral("audio/mpeg"));
    episode->addMedium(medium);
    server.setResponse(QStringLiteral("/1.mp3"), Server::Response::generated(5000, "audio/mpeg"));

    // Another instance holds the episode.
    CacheManager* manager = makeManager();
    const QString name = manager->URLForCachedEpisode(episode).lastPathComponent();
    Instance other(network, QStringLiteral("uid-other"), home->filePath(QStringLiteral("other")));
    writeFile(home->filePath(QStringLiteral("other/")) + name, Server::generatedBody(0, 5000));
    // The copy is on offer, so only the switch can keep the manager from using it.
    other.service->setServedFiles({{name, QString()}});
    runPendingEvents();
    EXPECT_EQ(manager->fileService(), nullptr);
    // The one record belongs to the other instance.
    EXPECT_TRUE(network.records.size() == 1); // nothing of this instance is published
    EXPECT_TRUE(manager->fileReflectors().isEmpty());
    ASSERT_TRUE(manager->cacheEpisode(episode));
    ASSERT_TRUE(waitUntil([&] { return manager->episodeIsCached(episode); }));
    // A single GET without a HEAD before it: the origin was used directly.
    ASSERT_EQ(server.requests(QStringLiteral("/1.mp3")).size(), 1);
    EXPECT_EQ(server.requests(QStringLiteral("/1.mp3")).first().method, "GET"); // no peer to compare with

    // Switched on, both halves start; switched off again, the server goes.
    defaults.setBool(CacheManager::kEnableLocalNetworkSharingKey, true);
    // There is no wait before this check, so the service has to start while the setting is being
    // changed.
    ASSERT_NE(manager->fileService(), nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return manager->fileReflectors() == QSet<QString>{QStringLiteral("uid-other")}; }));
    // The number is kept, because the service it comes from is gone when the last check needs it.
    const quint16 port = manager->fileService()->server()->port();
    // The episode downloaded while sharing was off is now served as well. The wait allows for the
    // time until the served files reach the server.
    EXPECT_TRUE(waitUntil(
        [&] { return exchange(port, "GET /" + name.toLatin1() + " HTTP/1.1\r\n\r\n").status == 200; }));
    defaults.setBool(CacheManager::kEnableLocalNetworkSharingKey, false);
    EXPECT_EQ(manager->fileService(), nullptr);
    EXPECT_TRUE(manager->fileReflectors().isEmpty());
    QTcpSocket socket;
    // Nothing listens on the old port any more, so connecting has to fail.
    socket.connectToHost(QHostAddress::LocalHost, port);
    EXPECT_FALSE(socket.waitForConnected(5000));
}

} // namespace
