#include "BRSingleInstance.h"
#include "FullDisk.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <cstdio>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

TEST(SingleInstance, ArgumentsBecomeUrisWithUrlsKeptExactly) {
    const QStringList uris = BRSingleInstance::urisFromArguments(
        {QStringLiteral("pcast://http://Host/F"), QStringLiteral("feed:https://h/x"),
         QStringLiteral("/tmp/My List.opml"), QStringLiteral("relative.mp3"), QString()});
    EXPECT_EQ(uris, (QStringList{
                        QStringLiteral("pcast://http://Host/F"), QStringLiteral("feed:https://h/x"),
                        QStringLiteral("file:///tmp/My%20List.opml"),
                        QUrl::fromLocalFile(QDir::current().absoluteFilePath(QStringLiteral("relative.mp3")))
                            .toString(QUrl::FullyEncoded)}));
}

TEST(SingleInstance, ASecondLaunchHandsItsUrisToTheFirstAndExits) {
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    // A name of this test's own, so a running Brimlet is not disturbed.
    const QString name = QStringLiteral("org.brimlet.Test%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    BRSingleInstance first(name);
    ASSERT_TRUE(first.claim({}));
    QSignalSpy opened(&first, &BRSingleInstance::openRequested);
    QSignalSpy activated(&first, &BRSingleInstance::activated);

    QDBusConnection other =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second-launch"));
    ASSERT_TRUE(other.isConnected());
    {
        BRSingleInstance second(name, other);
        EXPECT_FALSE(second.claim({QStringLiteral("feed://example.com/rss")}));
        BRSingleInstance third(name, other);
        EXPECT_FALSE(third.claim({}));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("second-launch"));
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.first().at(0).toStringList(), QStringList{QStringLiteral("feed://example.com/rss")});
    EXPECT_EQ(activated.count(), 2); // opening brings the window forward too
}

namespace {
const char* const kFrozenInstanceVariable = "BRIMLET_TEST_FROZEN_INSTANCE";
const char* const kFrozenProfileVariable = "BRIMLET_TEST_FROZEN_PROFILE";
} // namespace

// Run in a child process by the test below: an instance that takes its name and profile and then
// freezes (no event loop) until its standard input closes.
TEST(SingleInstance, FrozenInstanceInAChildProcess) {
    if (qEnvironmentVariableIsEmpty(kFrozenInstanceVariable))
        GTEST_SKIP() << "only run as the child of LaunchBesideAFrozenInstance";
    BRSingleInstance instance(qEnvironmentVariable(kFrozenInstanceVariable));
    instance.setProfileFolder(qEnvironmentVariable(kFrozenProfileVariable));
    ASSERT_TRUE(instance.claim({}));
    std::fputs("ready\n", stdout);
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
}

// An instance too busy to answer keeps its profile: a second launch, with or without a bus to ask,
// says so and does not run. Once the frozen instance has gone, its lock does not hold back the next.
TEST(SingleInstance, LaunchBesideAFrozenInstanceIsBusyAndDoesNotRun) {
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    const QString name = QStringLiteral("org.brimlet.Test%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    QTemporaryDir profile;
    QProcess frozen;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kFrozenInstanceVariable), name);
    environment.insert(QString::fromLatin1(kFrozenProfileVariable), profile.path());
    frozen.setProcessEnvironment(environment);
    frozen.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    frozen.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=SingleInstance.FrozenInstanceInAChildProcess")});
    QByteArray output;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            output += frozen.readAllStandardOutput();
            return output.contains("ready\n") || frozen.state() == QProcess::NotRunning;
        },
        30000));
    ASSERT_TRUE(output.contains("ready\n")) << output.toStdString();

    {
        BRSingleInstance second(name);
        second.setProfileFolder(profile.path());
        EXPECT_FALSE(second.claim({QStringLiteral("feed://example.com/rss")}));
        EXPECT_TRUE(second.isBusy());
        EXPECT_FALSE(second.isPrimary());

        BRSingleInstance withoutBus(name, QDBusConnection(QStringLiteral("no-such-connection")));
        withoutBus.setProfileFolder(profile.path());
        EXPECT_FALSE(withoutBus.claim({}));
        EXPECT_TRUE(withoutBus.isBusy());
    }

    frozen.closeWriteChannel();
    ASSERT_TRUE(frozen.waitForFinished(30000));
    BRSingleInstance next(name);
    next.setProfileFolder(profile.path());
    EXPECT_TRUE(next.claim({}));
    EXPECT_FALSE(next.isBusy());
}

// A lock that no running Brimlet on this host can hold never keeps the next launch out: it is
// taken over, whatever a crash or a stranger left in its place.
TEST(SingleInstance, ALockNoRunningInstanceHoldsIsTakenOver) {
    const auto writeLock = [](const QByteArray& bytes) {
        return [bytes](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
        };
    };
    struct Case {
        const char* name;
        std::function<bool(const QString& path)> make;
    };
    const Case cases[] = {
        {"empty", writeLock({})},
        {"garbage", writeLock(QByteArray("\xff\x00garbage\n\n\n", 13))},
        {"a folder", [](const QString& path) { return QDir().mkpath(path); }},
        {"a folder with something in it",
         [](const QString& path) {
             QFile inside(path + QStringLiteral("/kept"));
             return QDir().mkpath(path) && inside.open(QIODevice::WriteOnly);
         }},
        {"held on another host", writeLock("1\nbrimlet\nsome-other-host.invalid\n")},
        {"held by a process that has gone", writeLock("2147483646\nbrimlet\n\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir profile;
        const QString path = QDir(profile.path()).filePath(BRSingleInstance::lockFileName());
        ASSERT_TRUE(c.make(path));
        BRSingleInstance instance(QStringLiteral("org.brimlet.Unused"),
                                  QDBusConnection(QStringLiteral("no-such-connection")));
        instance.setProfileFolder(profile.path());
        EXPECT_TRUE(instance.claim({}));
        EXPECT_FALSE(instance.isBusy());
        qint64 holder = 0;
        QString host, application;
        EXPECT_TRUE(QLockFile(path).getLockInfo(&holder, &host, &application));
        EXPECT_EQ(holder, QCoreApplication::applicationPid());
    }
}

// A lock that cannot be written is not another instance: the launch says what is wrong and where.
TEST(SingleInstance, AProfileWhoseLockCannotBeWrittenSaysWhy) {
    QTemporaryDir home;
    const QString blocked = home.filePath(QStringLiteral("file"));
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Case {
        const char* name;
        QString folder;
        bool fullDisk;
        QString reason;
    };
    const Case cases[] = {
        {"a full disk", home.path(), true, QStringLiteral("File too large")},
        {"a file in the folder's place", blocked, false, QStringLiteral("Not a directory")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BRSingleInstance instance(QStringLiteral("org.brimlet.Unused"),
                                  QDBusConnection(QStringLiteral("no-such-connection")));
        instance.setProfileFolder(c.folder);
        bool claimed = false;
        {
            std::optional<FullDisk> disk;
            if (c.fullDisk)
                disk.emplace();
            claimed = instance.claim({});
        }
        EXPECT_FALSE(claimed);
        EXPECT_FALSE(instance.isBusy());
        EXPECT_FALSE(instance.isPrimary());
        EXPECT_TRUE(instance.lockFailure().contains(c.folder)) << qPrintable(instance.lockFailure());
        EXPECT_TRUE(instance.lockFailure().contains(c.reason)) << qPrintable(instance.lockFailure());
    }
}
