/*
 * Drives real downloads from a loopback web server into a temporary home folder and checks what is
 * left behind: the finished file, the partial file, the saved resume record, the requests the
 * server saw and the reports to the delegate. A typical test gives the server an answer,
 * optionally lays down a partial file and a resume record, builds an operation with make() and
 * hands it to run(), which queues it and waits for its end. The fixture's server, delegate, prompt
 * and two file paths are shared by the operations of a test, so a test that downloads twice resets
 * the delegate in between. Bodies are generated from their byte position, which lets a test
 * compare any stretch of a file with what should be there.
 */
#include "CacheOperation.h"
#include "CacheOperationDelegate.h"
#include "CredentialsPrompt.h"
#include "FullDisk.h"
#include "LoopbackHttpServer.h"
#include "OperationQueue.h"
#include "TempHome.h"
#include "UserDefaults.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTcpServer>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {
using Server = LoopbackHttpServer;

// Counts what an operation reports. Tests start a fresh count by assigning a new object over the
// old one, which keeps the address the operations were given.
class RecordingDelegate : public CacheOperationDelegate {
public:
    void cacheOperationDidEnd(CacheOperation*) override { ++ends; }
    // Adds up the calls, so each must carry the bytes that are new since the last one. Tests
    // compare the sum with the whole body length, such as 300000, or with the size of the partial
    // file.
    void cacheOperation(CacheOperation*, qint64 bytes) override { loaded += bytes; }
    void cacheOperationDidFail(CacheOperation*) override { ++fails; }
    int ends = 0;
    int fails = 0;
    qint64 loaded = 0;
};

// Stands in for the user at the password dialog. The default answer is the pair user and secret,
// which the tests with typed credentials also set on the server; setting answer to false plays a
// user who cancels.
class FakePrompt : public CredentialsPrompt {
public:
    void requestCredentials(const Url& url, const QString& username, bool failedBefore,
                            Completion completion) override {
        asked.append(url);
        Q_UNUSED(username);
        lastFailedBefore = failedBefore;
        // The answer is copied before the lambda is made, so the later call touches neither this
        // object nor changes a test makes to it in the meantime.
        const bool ok = answer;
        const QString u = user, p = pass;
        // Queued, so the completion runs after this method has returned and only when the
        // application's thread handles events, as with a real dialog. Calling it directly would
        // re-enter the operation in the middle of its own request.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [=] { completion(ok, u, p); }, Qt::QueuedConnection);
    }
    QList<Url> asked;
    bool lastFailedBefore = false;
    bool answer = true;
    QString user = QStringLiteral("user");
    QString pass = QStringLiteral("secret");
};

// A missing file and an empty one both give an empty array. Comparing with a body that is not
// empty therefore also proves that the file exists.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class CacheOperationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The interval is static and outlives the fixture: it is shortened here to keep the waits
        // brief, and TearDown sets 0.5 again.
        CacheOperation::setPollInterval(0.02);
        // The target paths below point into these two folders, so both must exist before a test
        // writes a partial file or a download is moved into place.
        QDir().mkpath(home.filePath(QStringLiteral("store")));
        QDir().mkpath(home.filePath(QStringLiteral("partial")));
        prompt = std::make_shared<FakePrompt>();
    }
    void TearDown() override {
        // Operations hold a plain pointer to the delegate, a member that is destroyed before the
        // queue because it is declared after it. The queue must be empty before the members go, or
        // a late report would reach a dead object.
        queue.cancelAllOperations();
        queue.waitUntilAllOperationsAreFinished();
        CacheOperation::setPollInterval(0.5);
    }

    // Builds an operation without queueing it, so a test can still set credentials or the
    // response. Each one gets the same local and partial path: two of them must not load at the
    // same time, and a second one finds what the first left.
    std::shared_ptr<CacheOperation> make(const QString& path) {
        auto op = std::make_shared<CacheOperation>(server.url(path), Url::fromLocalFile(localPath),
                                                   Url::fromLocalFile(tempPath), QStringLiteral("id"));
        op->setCredentialsPrompt(prompt);
        op->setDelegate(&delegate);
        return op;
    }
    // Runs the operation to its end.
    void run(const std::shared_ptr<CacheOperation>& op) {
        queue.addOperation(op);
        // The report of the end and the finished state are separate events, so both are awaited.
        // An earlier end in the delegate would satisfy the first half at once, which is why tests
        // reset it before a second run. A timeout leaves only this helper; the calling test goes
        // on to its own checks.
        ASSERT_TRUE(waitUntil([&] { return delegate.ends > 0 && op->isFinished(); }));
        // Handles what is still queued, so that a second report of the end would be counted before
        // a test expects exactly one.
        runPendingEvents();
    }
    // Plants the record an interrupted download would have left, keyed by the hash of its address.
    // It replaces the whole setting, so records of other addresses are lost. An empty etag leaves
    // that entry out instead of storing an empty one.
    void saveResume(const QString& path, qint64 length, const QString& etag) {
        QVariantMap info{{QStringLiteral("Content-Length"), length}};
        if (!etag.isEmpty())
            info.insert(QStringLiteral("Etag"), etag);
        UserDefaults::standardUserDefaults().setObject(
            QStringLiteral("DownloadResumeInfos"),
            QVariantMap{{CacheOperation::resourceHash(server.url(path)), info}});
    }
    // The file is closed when f goes out of scope, so the bytes are on disk before the operation
    // looks at its size.
    void writePartial(const QByteArray& bytes) {
        QFile f(tempPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QVariantMap resumeInfos() {
        return UserDefaults::standardUserDefaults().dictionaryForKey(QStringLiteral("DownloadResumeInfos"));
    }

    // Declared first because the two paths below are initialised from it; being destroyed last,
    // the folder also outlives the server and the queue.
    TempHome home;
    Server server;
    OperationQueue queue{QStringLiteral("test"), 3};
    RecordingDelegate delegate;
    std::shared_ptr<FakePrompt> prompt;
    QString localPath = home.filePath(QStringLiteral("store/abc.mp3"));
    QString tempPath = home.filePath(QStringLiteral("partial/abc.mp3.part"));
};

// Bytes depend on their position, so a piece that is missing, repeated or shifted shows up in the
// comparison with generatedBody(start, count). Without an etag the answer carries no ETag header.
Server::Response generated(qint64 length, const QByteArray& etag = {}) {
    Server::Response r = Server::Response::generated(length, "audio/mpeg");
    if (!etag.isEmpty())
        r.addHeader("ETag", etag);
    return r;
}

TEST_F(CacheOperationTest, DownloadsIntoPlaceAndForgetsItsResumeInformation) {
    server.setResponse(QStringLiteral("/a.mp3"), generated(300000, "\"v1\""));
    auto op = make(QStringLiteral("/a.mp3"));
    run(op);
    EXPECT_FALSE(op->failed());
    EXPECT_EQ(readAll(localPath), Server::generatedBody(0, 300000));
    EXPECT_FALSE(QFile::exists(tempPath));
    EXPECT_EQ(delegate.ends, 1);
    EXPECT_EQ(delegate.loaded, 300000);
    EXPECT_TRUE(resumeInfos().isEmpty());
    const auto requests = server.requests(QStringLiteral("/a.mp3"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_FALSE(requests[0].hasHeader("Range"));
    // Offsets in a partial file must match offsets in the resource. A compressed transfer would
    // count other bytes than those stored, and a later range would start at the wrong place.
    EXPECT_EQ(requests[0].header("Accept-Encoding"), QByteArray("identity"));
}

// Downloads running side by side add and drop their records in the one setting at once: none may
// bring back another's dropped record (a stale length would then stop a later download of a
// changed file as "more than announced").
TEST_F(CacheOperationTest, RecordsDroppedBySimultaneousDownloadsStayDropped) {
    // 8 threads with 40 records each make 320. Thread t owns the numbers from t * 40 up to but not
    // including (t + 1) * 40, so thread 2 drops 80 to 119 and no record is dropped twice.
    constexpr int kThreads = 8;
    constexpr int kPerThread = 40;
    QVariantMap infos;
    for (int i = 0; i < kThreads * kPerThread; ++i)
        infos.insert(CacheOperation::resourceHash(server.url(QStringLiteral("/%1.mp3").arg(i))),
                     QVariantMap{{QStringLiteral("Content-Length"), 1000}});
    UserDefaults::standardUserDefaults().setObject(QStringLiteral("DownloadResumeInfos"), infos);
    std::atomic<int> ready = 0;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(QThread::create([&, t] {
            ++ready;
            // Spins until the last thread has arrived so that the deletions overlap. Without this
            // the first thread could be done before the last one starts, and the test would pass
            // without any contention.
            while (ready.load() < kThreads) {
            }
            for (int i = t * kPerThread; i < (t + 1) * kPerThread; ++i)
                CacheOperation::deleteResumeInfoForRemoteURL(server.url(QStringLiteral("/%1.mp3").arg(i)));
        }));
        threads.back()->start();
    }
    for (auto& thread : threads)
        thread->wait();
    // A thread that read the dictionary, dropped its own record and wrote the copy back over
    // another's change would restore that record and leave a count above 0.
    EXPECT_EQ(resumeInfos().size(), 0);
}

// The connection and the writing need nothing from the main thread: a busy main thread (a long
// layout, a modal sheet's own loop elsewhere) neither slows nor stops the bytes. Only the report of
// the end waits for it.
TEST_F(CacheOperationTest, TheFileArrivesWhileTheMainThreadIsBusy) {
    server.setResponse(QStringLiteral("/a.mp3"), generated(3000000, "\"v1\""));
    auto op = make(QStringLiteral("/a.mp3"));
    queue.addOperation(op);
    // No events are handled here until the file is in place (or the time is up).
    QElapsedTimer busy;
    busy.start();
    // Sleeping keeps this thread from handling events, which is the point of the test; a helper
    // that handles events while waiting would hide a dependence on the main thread. The 10 seconds
    // only bound a failing run.
    while (!QFile::exists(localPath) && busy.elapsed() < 10000)
        QThread::msleep(5);
    EXPECT_TRUE(QFile::exists(localPath));
    // The file is in place but its end is not yet reported, since that report needs this thread to
    // handle events.
    EXPECT_EQ(delegate.ends, 0);
    ASSERT_TRUE(waitUntil([&] { return delegate.ends > 0 && op->isFinished(); }));
    runPendingEvents();
    EXPECT_FALSE(op->failed());
    EXPECT_EQ(readAll(localPath), Server::generatedBody(0, 3000000));
    EXPECT_EQ(delegate.loaded, 3000000);
}

TEST_F(CacheOperationTest, ResumesAPartialFileWithTheExactRange) {
    server.setResponse(QStringLiteral("/a.mp3"), generated(5000, "\"v1\""));
    // 1000 of 5000 bytes are present, so the first one wanted is number 1000 and the last is 4999,
    // as both ends of an HTTP range are inclusive. The request must read bytes=1000-4999.
    writePartial(Server::generatedBody(0, 1000));
    saveResume(QStringLiteral("/a.mp3"), 5000, QStringLiteral("\"v1\""));
    auto op = make(QStringLiteral("/a.mp3"));
    run(op);
    const auto requests = server.requests(QStringLiteral("/a.mp3"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("Range"), QByteArray("bytes=1000-4999"));
    EXPECT_FALSE(op->failed());
    EXPECT_EQ(readAll(localPath), Server::generatedBody(0, 5000));
}

TEST_F(CacheOperationTest, APartialFileWithoutResumeInformationStartsOver) {
    server.setResponse(QStringLiteral("/a.mp3"), generated(5000));
    // These bytes are not the start of the generated body. If they were kept and the answer
    // appended, the file would hold 5700 bytes and fail the comparison.
    writePartial(QByteArray(700, 'x'));
    run(make(QStringLiteral("/a.mp3")));
    ASSERT_EQ(server.requests(QStringLiteral("/a.mp3")).size(), 1);
    EXPECT_FALSE(server.requests(QStringLiteral("/a.mp3"))[0].hasHeader("Range"));
    EXPECT_EQ(readAll(localPath), Server::generatedBody(0, 5000));
}

// Answers that do not continue the partial file restart it from byte 0 instead of corrupting it.
TEST_F(CacheOperationTest, AnswersThatDoNotContinueThePartialFileRestartFromZero) {
    // The answer is a function because one download makes two requests here: the one with a range,
    // and the plain one after the partial file is given up.
    struct Case {
        const char* name;
        std::function<Server::Response(const Server::Request&)> answer;
    };
    const Case cases[] = {
        {"changed ETag", [](const Server::Request&) { return generated(6000, "\"v2\""); }},
        {"200 to a range request",
         [](const Server::Request&) {
             // The ETag matches the saved one, so nothing but the status tells that the body
             // starts at byte 0 and must not be appended to the 1000 bytes on disk.
             Server::Response r = generated(6000, "\"v1\"");
             r.acceptRanges = false;
             return r;
         }},
        {"206 from another offset",
         [](const Server::Request& request) {
             // The restart comes without a range and must get the complete body. Answering it with
             // the misplaced 206 again would never let the download succeed.
             if (!request.hasHeader("Range"))
                 return generated(6000, "\"v1\"");
             Server::Response r = Server::Response::ok(Server::generatedBody(0, 5000), "audio/mpeg");
             r.status = 206;
             r.addHeader("Content-Range", "bytes 0-4999/6000").addHeader("ETag", "\"v1\"");
             return r;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, so the file of the previous case would otherwise stand where
        // this one's result is expected. The requests and the delegate are cleared for the same
        // reason: run() would return at once on an old end.
        QFile::remove(localPath);
        server.clearRequests();
        delegate = RecordingDelegate();
        server.setHandler(QStringLiteral("/a.mp3"), c.answer);
        writePartial(Server::generatedBody(0, 1000));
        saveResume(QStringLiteral("/a.mp3"), 5000, QStringLiteral("\"v1\""));
        auto op = make(QStringLiteral("/a.mp3"));
        run(op);
        const auto requests = server.requests(QStringLiteral("/a.mp3"));
        // The ranged request and then the plain one. The restart stays within the same operation,
        // so the delegate still hears of a single end.
        ASSERT_EQ(requests.size(), 2);
        EXPECT_EQ(requests[0].header("Range"), QByteArray("bytes=1000-4999"));
        EXPECT_FALSE(requests[1].hasHeader("Range"));
        EXPECT_FALSE(op->failed());
        // The new length of 6000 has to replace the 5000 from the saved record; holding on to the
        // old one would reject this body as too long.
        EXPECT_EQ(readAll(localPath), Server::generatedBody(0, 6000));
        EXPECT_EQ(delegate.ends, 1);
    }
}

TEST_F(CacheOperationTest, AFailingStatusEndsTheDownloadAndItsBodyNeverReachesTheFile) {
    // The error page has a body of its own, which would be appended to the 1000 good bytes if the
    // status were not looked at first.
    server.setResponse(QStringLiteral("/a.mp3"), Server::Response::withStatus(404, QByteArray(5000, 'E')));
    writePartial(Server::generatedBody(0, 1000));
    saveResume(QStringLiteral("/a.mp3"), 5000, QString());
    auto op = make(QStringLiteral("/a.mp3"));
    run(op);
    EXPECT_TRUE(op->failed());
    EXPECT_FALSE(QFile::exists(localPath));
    EXPECT_EQ(readAll(tempPath), Server::generatedBody(0, 1000)); // kept for a later resume
    EXPECT_FALSE(resumeInfos().isEmpty());
    EXPECT_EQ(op->failureDescription(), QStringLiteral("The server refused the download (404)."));
}

// A download that ends before its first byte leaves no partial file behind: it would resume
// nothing, and such files would pile up (one per episode of a host that cannot be reached).
TEST_F(CacheOperationTest, ADownloadThatFailsBeforeItsFirstByteLeavesNoPartialFile) {
    QTcpServer closed;
    // Listening and closing again yields a local port that was free a moment ago, so connecting to
    // it is refused quickly instead of timing out.
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const Url refused(QStringLiteral("http://127.0.0.1:%1/a.mp3").arg(closed.serverPort()));
    closed.close();
    Server::Response dropped = generated(5000);
    dropped.interruption = Server::Interruption::DropBeforeAnswer;
    server.setResponse(QStringLiteral("/gone.mp3"), Server::Response::withStatus(404, "gone"));
    server.setResponse(QStringLiteral("/dropped.mp3"), dropped);
    struct Case {
        const char* name;
        Url url;
    };
    const Case cases[] = {
        {"a connection refused", refused},
        {"a failing status", server.url(QStringLiteral("/gone.mp3"))},
        {"a connection dropped before the answer", server.url(QStringLiteral("/dropped.mp3"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed in each round because run() waits for an end count above 0, and the previous case
        // has left one.
        delegate = RecordingDelegate();
        auto op = std::make_shared<CacheOperation>(c.url, Url::fromLocalFile(localPath),
                                                   Url::fromLocalFile(tempPath), QStringLiteral("id"));
        op->setCredentialsPrompt(prompt);
        op->setDelegate(&delegate);
        run(op);
        EXPECT_TRUE(op->failed());
        EXPECT_FALSE(QFileInfo::exists(tempPath));
        EXPECT_FALSE(QFileInfo::exists(localPath));
    }
}

TEST_F(CacheOperationTest, AShortBodyIsAFailedAttemptThatKeepsThePartialFile) {
    // No announced length: the connection ends cleanly after 3000 of the 5000 expected bytes.
    Server::Response r = Server::Response::ok(Server::generatedBody(1000, 2000), "audio/mpeg");
    r.status = 206;
    // With a length announced, the early close would be a connection error. Without one the close
    // looks like a normal end, and only counting against the expected total reveals the gap.
    r.contentLength = Server::kNoContentLength;
    r.addHeader("Content-Range", "bytes 1000-4999/5000");
    server.setResponse(QStringLiteral("/a.mp3"), r);
    writePartial(Server::generatedBody(0, 1000));
    saveResume(QStringLiteral("/a.mp3"), 5000, QString());
    auto op = make(QStringLiteral("/a.mp3"));
    run(op);
    EXPECT_TRUE(op->failed());
    EXPECT_EQ(delegate.ends, 1);
    EXPECT_FALSE(QFile::exists(localPath));
    EXPECT_EQ(readAll(tempPath), Server::generatedBody(0, 3000));
    EXPECT_EQ(op->failureDescription(), QStringLiteral("The download broke off before the end of the file."));
}

// A download whose bytes do not reach the disk fails and says why; it is never moved into the
// storage folder, and its partial file and resume information stay. A body small enough to sit
// in a write buffer until the end shows a failure that only the last flush sees.
TEST_F(CacheOperationTest, ADownloadTheDiskCannotHoldFailsAndKeepsItsPartialFile) {
    for (const qint64 length : {qint64(5000), qint64(3000000)}) {
        SCOPED_TRACE(length);
        delegate = RecordingDelegate();
        // Creating the link fails when the name is taken, and the link of the first round is still
        // there. Removing it deletes the link itself, not the device it points to.
        QFile::remove(tempPath);
        // Every write to /dev/full fails as on a full disk (ENOSPC).
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), tempPath));
        const QString path = QStringLiteral("/%1.mp3").arg(length);
        server.setResponse(path, generated(length, "\"v1\""));
        auto op = make(path);
        run(op);
        EXPECT_TRUE(op->failed());
        EXPECT_EQ(delegate.ends, 1);
        // exists() follows links, so isSymLink() is asked too: it would notice the link itself
        // having been moved into the storage folder.
        EXPECT_FALSE(QFileInfo(localPath).exists() || QFileInfo(localPath).isSymLink());
        EXPECT_TRUE(QFileInfo(tempPath).isSymLink()); // the partial file stays where it was
        // The path contains the length, so each round has a record of its own and cannot pass on
        // the one left by the other.
        EXPECT_TRUE(resumeInfos().contains(CacheOperation::resourceHash(server.url(path))));
        EXPECT_EQ(op->failureDescription(),
                  QStringLiteral("The download could not be written to disk: No space left on device."));
    }
}

// The disk fills part-way through a write: the failure gives the system's reason, the partial file
// holds exactly the bytes that were written, in order, and once there is room again the download
// resumes from there.
TEST_F(CacheOperationTest, ADownloadCutShortByAFullDiskResumesWhereTheDiskFilled) {
    constexpr qint64 length = 3000000;
    constexpr qint64 room = 1500001; // within a write, not at its end
    server.setResponse(QStringLiteral("/a.mp3"), generated(length, "\"v1\""));
    {
        // The limit lasts as long as this object, so the block ends before the second attempt,
        // which needs the room. The limit shows itself as "File too large", not as the "No space
        // left" of the device used above.
        FullDisk disk(room);
        auto op = make(QStringLiteral("/a.mp3"));
        run(op);
        EXPECT_TRUE(op->failed());
        EXPECT_EQ(op->failureDescription(),
                  QStringLiteral("The download could not be written to disk: File too large."));
    }
    EXPECT_FALSE(QFile::exists(localPath));
    EXPECT_EQ(readAll(tempPath), Server::generatedBody(0, room));

    delegate = RecordingDelegate();
    auto again = make(QStringLiteral("/a.mp3"));
    run(again);
    EXPECT_FALSE(again->failed());
    const auto requests = server.requests(QStringLiteral("/a.mp3"));
    ASSERT_EQ(requests.size(), 2);
    // The 1500001 bytes on disk are numbers 0 to 1500000, so the next one wanted is 1500001 and
    // the last is 3000000 - 1.
    EXPECT_EQ(requests[1].header("Range"), QByteArray("bytes=1500001-2999999"));
    EXPECT_EQ(readAll(localPath), Server::generatedBody(0, length));
}

TEST_F(CacheOperationTest, AChallengeFromTheFeedsHostIsAnsweredWithTheFeedsCredentials) {
    server.setBasicAuth(QStringLiteral("/a.mp3"), QStringLiteral("feeduser"), QStringLiteral("feedpass"),
                        generated(4000));
    auto op = make(QStringLiteral("/a.mp3"));
    op->setUsername(QStringLiteral("feeduser"));
    op->setPassword(QStringLiteral("feedpass"));
    // The same host the loopback server is reached under. This match is what allows the feed's
    // credentials to be used, so the prompt must stay unasked.
    op->setCredentialHost(QStringLiteral("127.0.0.1"));
    run(op);
    EXPECT_FALSE(op->failed());
    EXPECT_TRUE(prompt->asked.isEmpty());
    EXPECT_EQ(readAll(localPath), Server::generatedBody(0, 4000));
}

TEST_F(CacheOperationTest, OtherHostsGetNoFeedCredentialsAndThePromptNamesTheHostThatAsked) {
    server.setBasicAuth(QStringLiteral("/a.mp3"), QStringLiteral("user"), QStringLiteral("secret"),
                        generated(4000));
    auto op = make(QStringLiteral("/a.mp3"));
    op->setUsername(QStringLiteral("feeduser"));
    op->setPassword(QStringLiteral("feedpass"));
    op->setCredentialHost(QStringLiteral("feeds.example.org"));
    run(op);
    EXPECT_FALSE(op->failed());
    ASSERT_EQ(prompt->asked.size(), 1);
    EXPECT_EQ(prompt->asked[0].host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(readAll(localPath), Server::generatedBody(0, 4000));
    // The feed's own credentials stay what they were: what was typed belongs to another host.
    EXPECT_EQ(op->username(), QStringLiteral("feeduser"));
    EXPECT_EQ(op->password(), QStringLiteral("feedpass"));
    // Looks at each request, not just the last: credentials sent once to the wrong host would
    // already be given away, even if the download then succeeded with others.
    for (const auto& request : server.requests(QStringLiteral("/a.mp3")))
        EXPECT_NE(request.header("Authorization"),
                  QByteArray("Basic ") + QByteArray("feeduser:feedpass").toBase64());
}

TEST_F(CacheOperationTest, WrongFeedCredentialsAskTheUserAndTypedOnesReplaceThem) {
    server.setBasicAuth(QStringLiteral("/a.mp3"), QStringLiteral("user"), QStringLiteral("secret"),
                        generated(4000));
    auto op = make(QStringLiteral("/a.mp3"));
    // The host matches, so this pair is tried first and refused. The prompt is then told that an
    // attempt has failed, and the typed pair takes the place of the stored one because it belongs
    // to the feed's own host.
    op->setUsername(QStringLiteral("old"));
    op->setPassword(QStringLiteral("wrong"));
    op->setCredentialHost(QStringLiteral("127.0.0.1"));
    run(op);
    EXPECT_FALSE(op->failed());
    ASSERT_EQ(prompt->asked.size(), 1);
    EXPECT_TRUE(prompt->lastFailedBefore);
    EXPECT_EQ(op->username(), QStringLiteral("user"));
    EXPECT_EQ(op->password(), QStringLiteral("secret"));
}

TEST_F(CacheOperationTest, ACancelledPromptFailsTheDownload) {
    server.setBasicAuth(QStringLiteral("/a.mp3"), QStringLiteral("user"), QStringLiteral("secret"),
                        generated(4000));
    prompt->answer = false;
    auto op = make(QStringLiteral("/a.mp3"));
    run(op);
    EXPECT_TRUE(op->failed());
    EXPECT_FALSE(QFile::exists(localPath));
}

TEST_F(CacheOperationTest, PausingDropsTheConnectionAndResumingAsksForTheRest) {
    Server::Response slow = generated(400000, "\"v1\"");
    // The whole body takes about a second at this rate, so the pause after some 50000 bytes falls
    // well inside the transfer.
    slow.bytesPerSecond = 400000;
    server.setResponse(QStringLiteral("/a.mp3"), slow);
    auto op = make(QStringLiteral("/a.mp3"));
    queue.addOperation(op);
    ASSERT_TRUE(waitUntil([&] { return delegate.loaded > 50000; }));
    op->setSuspended(true);
    // Bytes can still be on their way to the file when the pause is asked for. Once the size on
    // disk equals the reported count, the partial file is settled and can be used to predict the
    // next range. The check for a size above 0 rules out a match of two zeros.
    ASSERT_TRUE(
        waitUntil([&] { return QFile(tempPath).size() > 0 && QFile(tempPath).size() == delegate.loaded; }));
    const qint64 partial = QFile(tempPath).size();
    // Gives a wrongly reported end time to arrive before the count is checked: a pause must not
    // look like an end.
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate.ends, 0);
    // The rest may come at full speed, but the ETag has to stay the same, or the partial file
    // would be dropped and loaded from the start.
    server.setResponse(QStringLiteral("/a.mp3"), generated(400000, "\"v1\""));
    op->setSuspended(false);
    ASSERT_TRUE(waitUntil([&] { return delegate.ends > 0; }));
    const auto requests = server.requests(QStringLiteral("/a.mp3"));
    ASSERT_EQ(requests.size(), 2);
    // With 60000 bytes on disk, for example, this must be bytes=60000-399999.
    EXPECT_EQ(requests[1].header("Range"), QStringLiteral("bytes=%1-399999").arg(partial).toLatin1());
    EXPECT_EQ(readAll(localPath), Server::generatedBody(0, 400000));
}

TEST_F(CacheOperationTest, CancelReportsTheEndOnceWhetherWaitingOrLoading) {
    auto waiting = make(QStringLiteral("/a.mp3"));
    // The operation is not queued yet and no events are handled before the next check, so the end
    // has to be reported from within cancel().
    waiting->cancel();
    EXPECT_EQ(delegate.ends, 1);
    EXPECT_TRUE(waiting->failed());
    // A cancelled operation must still finish when the queue gets to it, or the wait below would
    // never return, and it must not report its end again.
    queue.addOperation(waiting);
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(delegate.ends, 1);

    Server::Response slow = generated(400000);
    // Two seconds for the whole body, so the cancel after 20000 bytes meets an open connection.
    slow.bytesPerSecond = 200000;
    server.setResponse(QStringLiteral("/b.mp3"), slow);
    delegate = RecordingDelegate();
    auto loading = make(QStringLiteral("/b.mp3"));
    queue.addOperation(loading);
    ASSERT_TRUE(waitUntil([&] { return delegate.loaded > 20000; }));
    loading->cancel();
    ASSERT_TRUE(waitUntil([&] { return loading->isFinished(); }));
    runPendingEvents();
    EXPECT_EQ(delegate.ends, 1);
    EXPECT_FALSE(QFile::exists(localPath));
    EXPECT_EQ(QFile(tempPath).size(), delegate.loaded); // buffered bytes written, partial kept
}

// Most enclosures sit behind redirects: each hop is followed (relative ones against the address
// asked for) and the file comes from the last; a loop ends as a failure after 20 hops.
TEST_F(CacheOperationTest, RedirectChainsAreFollowedAndLoopsEnd) {
    server.setRedirect(QStringLiteral("/m/a.mp3"), 301,
                       server.urlString(QStringLiteral("/cdn/a.mp3")).toUtf8());
    // Resolved against /cdn/a.mp3 this gives /edge/a.mp3. The hop before it is a full address and
    // the one after it a path from the root, so the chain covers the three usual forms.
    server.setRedirect(QStringLiteral("/cdn/a.mp3"), 302, "../edge/a.mp3");
    server.setRedirect(QStringLiteral("/edge/a.mp3"), 307, "/files/a.mp3");
    server.setResponse(QStringLiteral("/files/a.mp3"), generated(300000));
    auto op = make(QStringLiteral("/m/a.mp3"));
    run(op);
    EXPECT_FALSE(op->failed());
    EXPECT_EQ(readAll(localPath), Server::generatedBody(0, 300000));
    EXPECT_EQ(server.requests(QStringLiteral("/files/a.mp3")).size(), 1);

    server.setRedirect(QStringLiteral("/loop/a"), 302, "/loop/b");
    server.setRedirect(QStringLiteral("/loop/b"), 302, "/loop/a");
    delegate = RecordingDelegate();
    QFile::remove(localPath);
    // The first chain's requests would otherwise be part of the total counted below, and its
    // finished file is removed above for the same reason.
    server.clearRequests();
    auto looping = make(QStringLiteral("/loop/a"));
    run(looping);
    EXPECT_TRUE(looping->failed());
    EXPECT_EQ(delegate.ends, 1);
    EXPECT_FALSE(QFile::exists(localPath));
    EXPECT_EQ(server.requests().size(), 21); // the first request and 20 redirects
}

// A body that runs past the length the download expects is stopped at once and its file dropped.
TEST_F(CacheOperationTest, ABodyLongerThanAnnouncedIsStopped) {
    Server::Response endless = generated(64 * 1048576);
    // No announced length leaves the 5000 from the saved record as the only expected size, against
    // a body of 64 MiB.
    endless.contentLength = Server::kNoContentLength;
    server.setResponse(QStringLiteral("/a.mp3"), endless);
    saveResume(QStringLiteral("/a.mp3"), 5000, QString());
    auto op = make(QStringLiteral("/a.mp3"));
    run(op);
    EXPECT_TRUE(op->failed());
    EXPECT_EQ(delegate.ends, 1);
    EXPECT_LE(delegate.loaded, 5000);
    EXPECT_FALSE(QFile::exists(localPath));
    // Unlike a body that is too short, this one leaves no partial file: bytes from an answer of
    // the wrong length are nothing to resume from.
    EXPECT_FALSE(QFile::exists(tempPath));
}

// Without an announced length the disk's free space bounds the download: it stops, as a failure,
// before the free space falls under the reserve the settings name.
TEST_F(CacheOperationTest, ABodyWithoutLengthStopsBeforeTheDiskReserve) {
    const qint64 available = QStorageInfo(home.filePath(QStringLiteral("partial"))).bytesAvailable();
    ASSERT_GT(available, 64 * 1048576);
    // Puts the reserve 8 MiB below the space now free, so roughly that much may be written of the
    // 256 MiB on offer. The check above makes sure that the reserve is a positive number.
    UserDefaults::standardUserDefaults().setInteger(QStringLiteral("DownloadDiskReserve"),
                                                    available - 8 * 1048576);
    constexpr qint64 kBodyLength = 256 * 1048576;
    Server::Response endless = generated(kBodyLength);
    endless.contentLength = Server::kNoContentLength;
    server.setResponse(QStringLiteral("/a.mp3"), endless);
    auto op = make(QStringLiteral("/a.mp3"));
    run(op);
    EXPECT_TRUE(op->failed());
    EXPECT_EQ(delegate.ends, 1);
    // About 8 MB; other programs writing to or freeing the same disk move the point.
    EXPECT_LT(delegate.loaded, kBodyLength);
    EXPECT_FALSE(QFile::exists(localPath));
    EXPECT_FALSE(QFile::exists(tempPath));
    UserDefaults::standardUserDefaults().removeObject(QStringLiteral("DownloadDiskReserve"));
}

TEST_F(CacheOperationTest, ADoublyEscapedAddressIsRequestedUnescapedOnce) {
    server.setResponse(QStringLiteral("/a%20b.mp3"), generated(1000));
    // %2520 unescaped once is %20, which is the address the server knows. Unescaping it again
    // would give a plain space, and not unescaping it at all would ask for a different file.
    auto op = std::make_shared<CacheOperation>(Url(server.urlString(QStringLiteral("/a%2520b.mp3"))),
                                               Url::fromLocalFile(localPath), Url::fromLocalFile(tempPath),
                                               QStringLiteral("id"));
    op->setCredentialsPrompt(prompt);
    op->setDelegate(&delegate);
    EXPECT_EQ(op->remoteURL().absoluteString(), server.urlString(QStringLiteral("/a%20b.mp3")));
    run(op);
    EXPECT_FALSE(op->failed());
}

TEST_F(CacheOperationTest, OnlyWebAddressesAreFetched) {
    // The file exists and can be read, so the failure has to come from the kind of address and not
    // from a missing source. The refusal still reports an end, which run() waits for.
    QFile source(home.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write("secret");
    source.close();
    auto op =
        std::make_shared<CacheOperation>(Url::fromLocalFile(source.fileName()), Url::fromLocalFile(localPath),
                                         Url::fromLocalFile(tempPath), QStringLiteral("id"));
    op->setCredentialsPrompt(prompt);
    op->setDelegate(&delegate);
    run(op);
    EXPECT_TRUE(op->failed());
    EXPECT_FALSE(QFile::exists(localPath));
}
} // namespace
