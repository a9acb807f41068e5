#include "BRApplication.h"
#include "Error.h"
#include "Logger.h"
#include "MainThread.h"
#include "NotificationCenter.h"
#include "OperationQueue.h"
#include "PropertyList.h"
#include "StandardFolders.h"
#include "TempHome.h"
#include "Url.h"
#include "UserDefaults.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

TEST(OperationQueue, RunsAtMostMaxConcurrentAndCountsDown) {
    OperationQueue queue(QStringLiteral("test"), 2);
    std::atomic<int> running{0}, peak{0}, done{0};
    for (int i = 0; i < 8; ++i)
        queue.addOperation([&] {
            const int now = ++running;
            int p = peak.load();
            while (now > p && !peak.compare_exchange_weak(p, now)) {
            }
            QThread::msleep(10);
            --running;
            ++done;
        });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(done.load(), 8);
    EXPECT_LE(peak.load(), 2);
    EXPECT_EQ(queue.operationCount(), 0);
}

TEST(OperationQueue, CancelledBeforeStartNeverRunsMain) {
    OperationQueue queue(QStringLiteral("serial"), 1);
    std::atomic<bool> secondRan{false};
    Gate release;
    queue.addOperation([release] { release.pass(); });
    OperationPtr second = queue.addOperation([&] { secondRan = true; });
    second->cancel();
    release.open();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(secondRan.load());
    EXPECT_TRUE(second->isFinished());
}

// A suspended queue lets the running operation finish and starts nothing new until resumed;
// cancelled operations still leave it, so cancelling and waiting empties it.
TEST(OperationQueue, ASuspendedQueueStartsNothingNewButCancelledOperationsLeave) {
    OperationQueue queue(QStringLiteral("suspended"), 1);
    Gate release;
    std::atomic<int> ran{0};
    std::atomic<bool> started{false};
    queue.addOperation([release, &ran, &started] {
        started = true;
        release.pass();
        ++ran;
    });
    ASSERT_TRUE(waitUntil([&] { return started.load(); }));
    queue.setSuspended(true);
    queue.addOperation([&] { ++ran; });
    release.open();
    ASSERT_TRUE(waitUntil([&] { return ran == 1 && queue.operationCount() == 1; }));
    runPendingEvents();
    EXPECT_EQ(ran.load(), 1);
    queue.setSuspended(false);
    EXPECT_TRUE(waitUntil([&] { return ran == 2; }));

    queue.setSuspended(true);
    queue.addOperation([&] { ++ran; });
    queue.cancelAllOperations();
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 2);
    EXPECT_EQ(queue.operationCount(), 0);
}

TEST(OperationQueue, CountSignalArrivesOnOwningThread) {
    OperationQueue queue(QStringLiteral("count"), 1);
    QList<int> counts;
    QObject::connect(&queue, &OperationQueue::operationCountChanged, [&](int c) {
        EXPECT_TRUE(isMainThread());
        counts.append(c);
    });
    queue.addOperation([] { QThread::msleep(5); });
    queue.waitUntilAllOperationsAreFinished();
    QCoreApplication::processEvents();
    ASSERT_FALSE(counts.isEmpty());
    EXPECT_EQ(counts.first(), 1);
    EXPECT_EQ(counts.last(), 0);
}

TEST(MainThread, BlockingCallFromWorkerRunsOnMain) {
    OperationQueue queue;
    std::atomic<bool> onMain{false};
    queue.addOperation([&] { runOnMainBlocking([&] { onMain = isMainThread(); }); });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(onMain.load());
}

TEST(NotificationCenter, DeliversByNameAndSenderAndForgetsDeadOwners) {
    auto& center = NotificationCenter::defaultCenter();
    QObject sender, otherSender;
    int any = 0, fromSender = 0;
    QVariantMap seenInfo;
    {
        QObject owner;
        center.addObserver(&owner, QStringLiteral("TestDidHappenNotification"), [&](const Notification& n) {
            ++any;
            seenInfo = n.userInfo;
        });
        center.addObserver(
            &owner, QStringLiteral("TestDidHappenNotification"), [&](const Notification&) { ++fromSender; },
            &sender);
        center.post(QStringLiteral("TestDidHappenNotification"), &sender, {{QStringLiteral("url"), 1}});
        center.post(QStringLiteral("TestDidHappenNotification"), &otherSender);
        center.post(QStringLiteral("OtherNotification"), &sender);
    }
    center.post(QStringLiteral("TestDidHappenNotification"), &sender);
    EXPECT_EQ(any, 2);
    EXPECT_EQ(fromSender, 1);
    EXPECT_EQ(seenInfo.value(QStringLiteral("url")).toInt(), 0); // last delivery had no info
}

TEST(UserDefaults, RegisteredValuesAnswerButAreNeverWritten) {
    TempHome home;
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.registerDefaults({{QStringLiteral("AutoRefresh"), 3}, {QStringLiteral("UISoundEnabled"), true}});
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("AutoRefresh")), 3);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("UISoundEnabled")));
    EXPECT_FALSE(defaults.hasUserValue(QStringLiteral("AutoRefresh")));

    QSignalSpy changed(&defaults, &UserDefaults::valueChanged);
    defaults.setInteger(QStringLiteral("AutoRefresh"), 7);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("AutoRefresh"));
    defaults.setObject(QStringLiteral("Nested"), QVariantMap{{QStringLiteral("a"), QVariantList{1, 2}}});
    defaults.synchronize();

    QFile file(defaults.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray stored = file.readAll();
    EXPECT_FALSE(stored.contains("UISoundEnabled"));

    defaults.reopen(); // a new launch: registrations are gone, own values stay
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("AutoRefresh")), 7);
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("UISoundEnabled")));
    EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("Nested")).value(QStringLiteral("a")).toList().size(),
              2);
    defaults.removeObject(QStringLiteral("AutoRefresh"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("AutoRefresh")), 0);
}

// What a download's start and end record: readers see it at once, the file gets it from another
// thread without anyone calling synchronize(), and nothing waiting is lost to a new launch.
TEST(UserDefaults, ValuesSetSoonAnswerAtOnceAndReachTheFileOnTheirOwn) {
    TempHome home;
    auto& defaults = UserDefaults::standardUserDefaults();
    const QString key = QStringLiteral("DownloadResumeInfos");
    const QVariantMap infos{
        {QStringLiteral("0cc175b9"), QVariantMap{{QStringLiteral("Content-Length"), 4242}}}};
    auto stored = [&] {
        QFile file(defaults.filePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    QSignalSpy changed(&defaults, &UserDefaults::valueChanged);
    defaults.setObjectSoon(key, infos);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(defaults.hasUserValue(key));
    EXPECT_EQ(defaults.dictionaryForKey(key), infos);
    EXPECT_TRUE(waitUntil([&] { return stored().contains("DownloadResumeInfos"); }));
    EXPECT_EQ(defaults.dictionaryForKey(key), infos);

    defaults.setObjectSoon(key, QVariant());
    EXPECT_FALSE(defaults.hasUserValue(key));
    EXPECT_TRUE(defaults.dictionaryForKey(key).isEmpty());
    EXPECT_TRUE(waitUntil([&] { return !stored().contains("DownloadResumeInfos"); }));

    // A value set the ordinary way afterwards wins over one still waiting.
    defaults.setObjectSoon(key, infos);
    defaults.setObject(key, QVariantMap{{QStringLiteral("b"), 7}});
    defaults.synchronize();
    EXPECT_EQ(defaults.dictionaryForKey(key).value(QStringLiteral("b")).toInt(), 7);

    defaults.setObjectSoon(key, infos);
    defaults.reopen(); // a new launch right away
    EXPECT_EQ(defaults.dictionaryForKey(key), infos);
}

TEST(Url, KeepsTheExactTextAndReadsParts) {
    const Url url(QStringLiteral("HTTP://User:Secret@Example.COM:8080/a%2Fb/feed.XML?x=1#top"));
    EXPECT_EQ(url.string(), QStringLiteral("HTTP://User:Secret@Example.COM:8080/a%2Fb/feed.XML?x=1#top"));
    EXPECT_EQ(url.scheme(), QStringLiteral("http"));
    EXPECT_EQ(url.host(), QStringLiteral("example.com"));
    EXPECT_EQ(url.port(), 8080);
    EXPECT_EQ(url.userName(), QStringLiteral("User"));
    EXPECT_EQ(url.pathExtension(), QStringLiteral("XML"));
    EXPECT_TRUE(url.isHttp());
    EXPECT_FALSE(url.redactedString().contains(QStringLiteral("Secret")));
    EXPECT_EQ(Url(QStringLiteral("https://a.example/x")).origin(), QStringLiteral("https://a.example:443"));
    EXPECT_TRUE(Url(QStringLiteral("http://127.0.0.1:9/")).isLoopback());
    EXPECT_TRUE(Url(QStringLiteral("http://[::1]:9/")).isLoopback());
    EXPECT_FALSE(Url(QStringLiteral("http://10.0.0.1/")).isLoopback());
    EXPECT_EQ(Url(QStringLiteral("http://h/a/b/c")).resolved(QStringLiteral("../d")).string(),
              QStringLiteral("http://h/a/d"));
    EXPECT_FALSE(Url(QStringLiteral("feed.xml")).isValid());
}

// The parts are read when first asked for: by whichever thread asks first, by copies made before
// or after, and never by a URL moved away from.
TEST(Url, PartsAreReadWhenFirstAskedFromAnyThreadAndTravelWithCopies) {
    const QString text = QStringLiteral("https://user@media.example.com:8443/show/episode%201.mp3?x=1");
    const Url unread(text);
    const Url early = unread; // copied before anything was read
    std::atomic<int> agreeing{0};
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back(QThread::create([&] {
            if (unread.host() == QStringLiteral("media.example.com") && unread.port() == 8443 &&
                unread.lastPathComponent() == QStringLiteral("episode 1.mp3") && unread.isValid())
                ++agreeing;
        }));
        threads.back()->start();
    }
    for (auto& thread : threads)
        thread->wait();
    EXPECT_EQ(agreeing.load(), 8);
    const Url late = unread;
    for (const Url* url : {&early, &late}) {
        EXPECT_EQ(url->string(), text);
        EXPECT_EQ(url->userName(), QStringLiteral("user"));
        EXPECT_EQ(url->query(), QStringLiteral("x=1"));
    }
    Url moved = late;
    const Url taken = std::move(moved);
    EXPECT_EQ(taken.host(), QStringLiteral("media.example.com"));
    EXPECT_TRUE(moved.isEmpty()); // NOLINT(bugprone-use-after-move): a moved-from URL is empty
    EXPECT_TRUE(moved.host().isEmpty());
    EXPECT_EQ(Url(QUrl(QStringLiteral("http://h/a b"))).string(), QStringLiteral("http://h/a%20b"));
}

TEST(PropertyList, RoundTripsXmlAndBinary) {
    const QVariantMap value{
        {QStringLiteral("s"), QStringLiteral("héllo")},
        {QStringLiteral("n"), qint64(-5)},
        {QStringLiteral("big"), qint64(1) << 40},
        {QStringLiteral("d"), 2.5},
        {QStringLiteral("b"), true},
        {QStringLiteral("data"), QByteArray("\x00\x01", 2)},
        {QStringLiteral("date"), QDateTime::fromSecsSinceEpoch(1700000000, QTimeZone::utc())},
        {QStringLiteral("list"), QVariantList{1, QStringLiteral("x")}}};
    for (auto format : {PropertyList::Format::Xml, PropertyList::Format::Binary}) {
        const QVariantMap back = PropertyList::fromData(PropertyList::toData(value, format)).toMap();
        EXPECT_EQ(back.value(QStringLiteral("s")).toString(), QStringLiteral("héllo"));
        EXPECT_EQ(back.value(QStringLiteral("n")).toLongLong(), -5);
        EXPECT_EQ(back.value(QStringLiteral("big")).toLongLong(), qint64(1) << 40);
        EXPECT_DOUBLE_EQ(back.value(QStringLiteral("d")).toDouble(), 2.5);
        EXPECT_TRUE(back.value(QStringLiteral("b")).toBool());
        EXPECT_EQ(back.value(QStringLiteral("data")).toByteArray(), QByteArray("\x00\x01", 2));
        EXPECT_EQ(back.value(QStringLiteral("date")).toDateTime().toSecsSinceEpoch(), 1700000000);
        EXPECT_EQ(back.value(QStringLiteral("list")).toList().size(), 2);
    }
}

TEST(PropertyList, RejectsGarbageAndWritesAtomically) {
    Error error;
    EXPECT_FALSE(PropertyList::fromData("<plist><dict><key>a", &error).isValid());
    EXPECT_FALSE(error.isNull());
    EXPECT_FALSE(PropertyList::fromData(QByteArray("bplist00\xff\xff\xff", 11)).isValid());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.plist"));
    ASSERT_TRUE(PropertyList::writeFile(path, QVariantMap{{QStringLiteral("k"), 1}}));
    EXPECT_EQ(PropertyList::readFile(path).toMap().value(QStringLiteral("k")).toInt(), 1);
}

// A binary list whose UTF-16 key or string holds U+0000 (from another application's drop, say) is
// refused instead of aborting the process; the same text without the NUL still reads.
TEST(PropertyList, RefusesBinaryTextWithANulCharacter) {
    const char* refused[] = {
        // {"\u00e9\0x": "v"}: the key
        "62706c6973743030d101026300e9000000785176080b12000000000000010100000000000000030000000000000000000000"
        "0000000014",
        // {"k": ["ok", "\u00e9\0x"]}: a string inside a list
        "62706c6973743030d10102516ba20304526f6b6300e900000078080b0d101300000000000001010000000000000005000000"
        "0000000000000000000000001a",
        // {"k": 20 x "\u00e9" + "\0"}: a string whose length follows its marker
        "62706c6973743030d10102516b6f101500e900e900e900e900e900e900e900e900e900e900e900e900e900e900e900e900e9"
        "00e900e900e90000080b0d000000000000010100000000000000030000000000000000000000000000003a"};
    for (const char* hex : refused) {
        Error error;
        EXPECT_FALSE(PropertyList::fromData(QByteArray::fromHex(hex), &error).isValid()) << hex;
        EXPECT_FALSE(error.isNull());
    }
    const QVariantMap fine{
        {QStringLiteral("\u00e9x"), QStringLiteral("\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9"
                                                   "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9y")}};
    EXPECT_EQ(PropertyList::fromData(PropertyList::toData(fine, PropertyList::Format::Binary)).toMap(), fine);
}

TEST(Logger, WritesTheLineFormatAndFiltersLevels) {
    QTemporaryDir dir;
    Logger logger(QStringLiteral("Application.Log"), dir.path());
    logger.log(Logger::Debug, "f", 1, QStringLiteral("dropped"));
    logger.log(Logger::Info, "f", 2, QStringLiteral("quiet"));
    logger.log(Logger::Error, "void Feed::load()", 42, QStringLiteral("%1 with %s and %@"));
    logger.setVerbose(true);
    logger.log(Logger::Info, "g", 3, QStringLiteral("loud"));
    QFile file(logger.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const QRegularExpression format(QStringLiteral(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \S+\[\d+/0x[0-9a-f]+\] \[lvl=3\] void Feed::load\(\) \[Line Number:42\] %1 with %s and %@$)"));
    EXPECT_TRUE(format.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("[lvl=2] g [Line Number:3] loud")));
}

TEST(Logger, LogsAreDeletedAtLaunchUnlessThePreviousRunCrashed) {
    QTemporaryDir dir;
    for (bool crashed : {true, false}) {
        QFile f(dir.filePath(QStringLiteral("Application.Log")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        Logger::prepareLogsFolder(crashed, dir.path());
        EXPECT_EQ(QFile::exists(f.fileName()), crashed);
    }
}

TEST(BRApplication, NetworkActivityNeverGoesBelowZeroUnderThreads) {
    auto* app = BRApplication::sharedApplication();
    app->releaseNetworkActivity();
    EXPECT_EQ(app->networkActivityCount(), 0);
    OperationQueue queue(QStringLiteral("activity"), 4);
    for (int i = 0; i < 4; ++i)
        queue.addOperation([app] {
            for (int k = 0; k < 1000; ++k) {
                app->retainNetworkActivity();
                app->releaseNetworkActivity();
            }
        });
    queue.waitUntilAllOperationsAreFinished();
    EXPECT_EQ(app->networkActivityCount(), 0);
    QSignalSpy spy(app, &BRApplication::networkAccessTechnologyChanged);
    app->setNetworkAccessTechnology(6);
    app->setNetworkAccessTechnology(6);
    EXPECT_EQ(spy.count(), 2); // told at every report, also when unchanged
}

TEST(StandardFolders, FollowTheTemporaryHome) {
    TempHome home;
    EXPECT_EQ(StandardFolders::documentsFolder(), home.path() + QStringLiteral("/Documents/Brimlet"));
    EXPECT_EQ(StandardFolders::logsFolder(), home.path() + QStringLiteral("/.local/state/Brimlet/Logs"));
    EXPECT_EQ(StandardFolders::cachesFolder(), home.path() + QStringLiteral("/.cache/Brimlet"));
}
