#include "LibsecretSecretStore.h"
#include "SecretServiceStandIn.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// One store, replaced and read back, then deleted: the life of a feed's password.
void exercise(SecretStore& store) {
    const QString account = QStringLiteral("alice");
    const QString service = QStringLiteral("https://example.com/private.xml");
    Error error;
    ASSERT_TRUE(store.setPassword(account, service, QStringLiteral("first"), &error))
        << error.toString().toStdString();
    ASSERT_TRUE(store.setPassword(account, service, QStringLiteral("sécret 2"), &error))
        << error.toString().toStdString();
    EXPECT_EQ(store.password(account, service, &error).value_or(QString()), QStringLiteral("sécret 2"));
    EXPECT_FALSE(store.password(account, QStringLiteral("https://example.com/other.xml")).has_value());
    EXPECT_FALSE(store.password(QStringLiteral("bob"), service).has_value());
    ASSERT_TRUE(store.deletePassword(account, service, &error)) << error.toString().toStdString();
    EXPECT_FALSE(store.password(account, service).has_value());
    EXPECT_TRUE(store.deletePassword(account, service)); // nothing there: still fine
}

} // namespace

// Without a secret service the password lives in memory for the session, never in a file.
TEST(SecretStore, WithoutASecretServiceKeepsPasswordsInMemoryOnly) {
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/brimlet-test-bus");
    if (!qEnvironmentVariableIsEmpty("BRIMLET_SECRET_CHILD"))
        GTEST_SKIP() << "runs outside the keyring session";
    LibsecretSecretStore store;
    exercise(store);
    store.waitUntilWritten(); // the stores reach the missing service before the bus is put back
    EXPECT_FALSE(store.isServiceAvailable());
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}

// Runs only inside the session the next test starts.
TEST(SecretStoreKeyring, RoundTripThroughTheSecretService) {
    if (qEnvironmentVariableIsEmpty("BRIMLET_SECRET_CHILD"))
        GTEST_SKIP() << "runs inside a private keyring session (see SecretStore.RealKeyring)";
    LibsecretSecretStore store;
    exercise(store);
    EXPECT_TRUE(store.isServiceAvailable());
}

TEST(SecretStore, RealKeyring) {
    if (!qEnvironmentVariableIsEmpty("BRIMLET_SECRET_CHILD"))
        GTEST_SKIP();
    const QString session = QStandardPaths::findExecutable(QStringLiteral("dbus-run-session"));
    const QString keyring = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (session.isEmpty() || keyring.isEmpty())
        GTEST_SKIP()
            << "dbus-run-session or gnome-keyring-daemon is not installed: the keyring test is skipped";
    QProcess child;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BRIMLET_SECRET_CHILD"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // A private bus with an unlocked keyring, then this program's keyring test inside it.
    child.start(
        session,
        {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral(
             "printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 77; "
             "exec \"$0\" --gtest_filter=SecretStoreKeyring.*"),
         QCoreApplication::applicationFilePath()});
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        FAIL() << "the keyring session did not finish";
    }
    const QString output = QString::fromUtf8(child.readAll());
    if (child.exitCode() == 77)
        GTEST_SKIP() << "gnome-keyring-daemon could not be started: the keyring test is skipped";
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// A keyring asking the user something (here: a password for a new keyring, never given) holds
// neither the thread that stores a password nor the end of the program.
TEST(SecretStore, AKeyringQuestionLeftOpenBlocksNeitherTheCallerNorTheEnd) {
    if (!qEnvironmentVariableIsEmpty("BRIMLET_SECRET_CHILD"))
        GTEST_SKIP();
    SecretServiceStandIn service;
    if (!service.isRunning())
        GTEST_SKIP() << "no dbus-daemon: the prompt test is skipped";
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", service.busAddress().toUtf8());
    const QString account = QStringLiteral("alice");
    const QString feed = QStringLiteral("https://example.com/private.xml");

    auto store = std::make_unique<LibsecretSecretStore>();
    EXPECT_TRUE(store->setPassword(account, feed, QStringLiteral("sécret")));
    EXPECT_EQ(service.promptsExpired(), 0) << "the store waited for the keyring's question";
    ASSERT_TRUE(waitUntil([&] { return service.promptsShown() == 1; }));
    // What was stored is there at once, while the keyring still asks.
    EXPECT_EQ(store->password(account, feed).value_or(QString()), QStringLiteral("sécret"));
    EXPECT_TRUE(store->isServiceAvailable());

    // Going away dismisses the question rather than waiting for the user.
    store.reset();
    EXPECT_TRUE(waitUntil([&] { return service.promptsDismissed() == 1; }));
    EXPECT_EQ(service.promptsExpired(), 0);
    qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
}
