// The program as the README starts it: its own entry point, not the tests' (which switches the web
// engine's sandbox off for every test), on a fresh home.
#include "BRManagedObjectContext.h"
#include "BRStartupGuard.h"
#include "CDFeed.h"
#include "DatabaseManager.h"
#include "TempHome.h"
#include "Wait.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The environment of a fresh machine: the temporary home, no display, no session bus, and nothing
// that switches the web engine's sandbox off.
QProcessEnvironment freshEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    environment.remove(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    return environment;
}

// Whether a web engine helper process runs as a child of the process.
bool hasWebEngineChild(qint64 parent) {
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QByteArray name = line.mid(open + 1, close - open - 1);
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == parent && name.startsWith("QtWebEngine"))
            return true;
    }
    return false;
}

QByteArray logs(const TempHome& home) {
    QByteArray all;
    const QString folder = home.filePath(QStringLiteral(".local/state/Brimlet/Logs"));
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        QFile file(QDir(folder).filePath(name));
        if (file.open(QIODevice::ReadOnly))
            all += file.readAll();
    }
    return all;
}

void stop(QProcess& program) {
    if (program.state() == QProcess::NotRunning)
        return;
    program.terminate();
    if (!program.waitForFinished(30000))
        program.kill();
    program.waitForFinished(5000);
}

} // namespace

TEST(ProgramStart, TheWebEnginesSandboxGoesOffOnlyForRoot) {
    const QByteArray saved = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    struct Case {
        unsigned user;
        QStringList arguments;
        bool alreadyOff;
        bool switchedOff;
    } cases[] = {
        {0, {}, false, true},
        {1000, {}, false, false},
        {0, {QStringLiteral("--no-sandbox")}, false, false},
        {0, {}, true, false},
    };
    for (const Case& c : cases) {
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        if (c.alreadyOff)
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        EXPECT_EQ(BRStartupGuard::disableWebEngineSandboxForRoot(c.user, c.arguments), c.switchedOff)
            << c.user;
        EXPECT_EQ(!qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"), c.switchedOff || c.alreadyOff);
    }
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", saved);
}

// As root, the program comes up with its window and web views, and says in its log that they run
// without the sandbox (the web engine would otherwise end it within a second, status 1).
TEST(ProgramStart, AsRootTheProgramComesUpAndSaysTheSandboxIsOff) {
    if (geteuid() != 0)
        GTEST_SKIP() << "runs as root only";
    TempHome home;
    // The web engine starts with the first web page: here the notes of the subscription the
    // window shows at once.
    {
        auto* context = DatabaseManager::sharedDatabaseManager()->objectContext();
        auto* feed = context->insert<CDFeed>(QStringLiteral("Feed"));
        feed->setSourceURL(Url(QStringLiteral("http://127.0.0.1:1/feed.xml")));
        feed->setTitle(QStringLiteral("Shown at once"));
        feed->setSubscribed(true);
        ASSERT_TRUE(context->save());
        DatabaseManager::resetSharedDatabaseManagerForTesting();
    }
    QProcess program;
    program.setProcessEnvironment(freshEnvironment());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(BRIMLET_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());
    const bool up = waitUntil(
        [&] { return program.state() == QProcess::NotRunning || hasWebEngineChild(program.processId()); },
        60000);
    const QByteArray output = program.state() == QProcess::NotRunning ? program.readAll() : QByteArray();
    EXPECT_TRUE(up);
    EXPECT_EQ(program.state(), QProcess::Running)
        << "exit status " << program.exitCode() << ": " << output.constData();
    EXPECT_TRUE(waitUntil([&] {
        return logs(home).contains("the web views run without the web engine's sandbox");
    })) << logs(home).constData();
    stop(program);
}

// A program that cannot start says why in the terminal (and, with a display, in a dialog).
TEST(ProgramStart, ALibraryThatCannotBeOpenedIsReported) {
    TempHome home;
    const QString folder = home.filePath(QStringLiteral("Documents/Brimlet"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile store(folder + QStringLiteral("/DataStore.sqlite"));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.write(QByteArray(8192, 'x'));
    store.close();
    QProcess program;
    program.setProcessEnvironment(freshEnvironment());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(BRIMLET_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());
    const bool ended = waitUntil([&] { return program.state() == QProcess::NotRunning; }, 60000);
    if (!ended)
        stop(program);
    ASSERT_TRUE(ended);
    const QByteArray output = program.readAll();
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(
        output.contains("Brimlet can not start: its library in " + folder.toUtf8() + " can not be opened."))
        << output.constData();
    // The library is left as it was.
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    EXPECT_EQ(store.readAll(), QByteArray(8192, 'x'));
}

// A profile whose lock cannot be written is not "already running": the launch names the folder and
// the reason, and ends.
TEST(ProgramStart, AProfileThatCannotBeWrittenIsReported) {
    TempHome home;
    const QString folder = home.filePath(QStringLiteral("Documents/Brimlet"));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("Documents"))));
    QFile blocking(folder);
    ASSERT_TRUE(blocking.open(QIODevice::WriteOnly));
    blocking.close();
    QProcess program;
    program.setProcessEnvironment(freshEnvironment());
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(BRIMLET_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted());
    const bool ended = waitUntil([&] { return program.state() == QProcess::NotRunning; }, 60000);
    if (!ended)
        stop(program);
    ASSERT_TRUE(ended);
    const QByteArray output = program.readAll();
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(output.contains("Brimlet can not start: its profile folder " + folder.toUtf8() +
                                " can not be written: Not a directory."))
        << output.constData();
    EXPECT_FALSE(output.contains("already running")) << output.constData();
}
