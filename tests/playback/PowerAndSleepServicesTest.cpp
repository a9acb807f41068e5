// The power assertions and the sleep notice against stand-ins for the ScreenSaver and logind
// services, registered on the session bus by the test itself.
#include "FakeDesktopServices.h"
#include "PowerAssertionService.h"
#include "SleepMonitorLogind.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

// True while the write end of the pipe is open somewhere (the lock is held).
bool pipeHeld(int readFd) {
    char byte;
    // With no data written, a non-blocking read fails with EAGAIN while a write end is open, and
    // returns 0 for end of file once the last one is closed. The read end must be non-blocking, or
    // this call would hang while the lock is held.
    const ssize_t n = ::read(readFd, &byte, 1);
    return n < 0 && errno == EAGAIN;
}

} // namespace

class PowerAndSleepServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QDBusConnection::sessionBus().isConnected())
            GTEST_SKIP() << "no session bus";
        // A second, separately named connection hosts the fake, so calls from the code under test
        // cross the bus between two peers as they would with a real service.
        service = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-desktop"));
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(
            service.registerObject(QStringLiteral("/fake"), &fake,
                                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp skipped or failed, so the connection may never
        // have been made.
        if (service.isConnected()) {
            service.unregisterObject(QStringLiteral("/fake"));
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-desktop"));
        }
    }
    PowerAssertionService::Settings powerSettings() const {
        PowerAssertionService::Settings settings;
        // The fake claims no well-known name; it is addressed by the unique name the bus gave its
        // connection. Both services point at the same object, so fake.calls records requests to
        // either.
        const QString name = service.baseService();
        settings.screenSaver = {name, QStringLiteral("/fake"), QStringLiteral("org.example.FakeDesktop")};
        settings.login = {name, QStringLiteral("/fake"), QStringLiteral("org.example.FakeDesktop")};
        return settings;
    }

    FakeDesktopServices fake;
    // QDBusConnection has no default constructor, so some name must be passed here; SetUp assigns
    // the connection that is used.
    QDBusConnection service{QString()};
};

TEST_F(PowerAndSleepServicesTest, DisplayAssertionIsTheScreenSaverInhibitor) {
    PowerAssertionService power(QDBusConnection::sessionBus(), QDBusConnection::sessionBus(),
                                powerSettings());
    const quint32 id = power.create(PowerAssertions::Type::PreventUserIdleDisplaySleep,
                                    QStringLiteral("Playing video content"));
    ASSERT_NE(id, 0u);
    // The id is returned at once, while the grant depends on the service's answer, which needs the
    // event loop to run.
    ASSERT_TRUE(waitUntil([&] { return power.isGranted(id); }));
    EXPECT_EQ(fake.calls, QStringList{QStringLiteral("screensaver:Brimlet:Playing video content")});
    EXPECT_TRUE(power.release(id));
    // An id can be released once; a second release reports false.
    EXPECT_FALSE(power.release(id));
    ASSERT_TRUE(waitUntil([&] { return !fake.released.isEmpty(); }));
    EXPECT_EQ(fake.released, QList<uint>{42});
}

TEST_F(PowerAndSleepServicesTest, SystemAssertionIsALogindIdleLockHeldUntilReleased) {
    PowerAssertionService power(QDBusConnection::sessionBus(), QDBusConnection::sessionBus(),
                                powerSettings());
    const quint32 id =
        power.create(PowerAssertions::Type::PreventUserIdleSystemSleep, QStringLiteral("no sleep"));
    ASSERT_TRUE(waitUntil([&] { return power.isGranted(id); }));
    EXPECT_EQ(fake.calls, QStringList{QStringLiteral("logind:idle:Brimlet:no sleep:block")});
    ASSERT_EQ(fake.lockReadEnds.size(), 1);
    EXPECT_TRUE(pipeHeld(fake.lockReadEnds.constFirst()));
    power.release(id);
    // Checked without waiting: release must close the descriptor before it returns, and that
    // leaves the pipe without a writer.
    EXPECT_FALSE(pipeHeld(fake.lockReadEnds.constFirst()));
}

TEST_F(PowerAndSleepServicesTest, AssertionReleasedBeforeTheServiceAnsweredIsGivenBack) {
    PowerAssertionService power(QDBusConnection::sessionBus(), QDBusConnection::sessionBus(),
                                powerSettings());
    const quint32 id =
        power.create(PowerAssertions::Type::PreventUserIdleDisplaySleep, QStringLiteral("video"));
    // No event loop has run since create, so the answer cannot have been handled yet. The release
    // must be remembered and the inhibition handed back when the answer arrives, or it would
    // outlive its assertion.
    EXPECT_TRUE(power.release(id));
    ASSERT_TRUE(waitUntil([&] { return !fake.released.isEmpty(); }));
    EXPECT_EQ(fake.released, QList<uint>{42});
}

TEST_F(PowerAndSleepServicesTest, SleepNoticeIsPassedOnAndTheDelayLockGivenBackUntilWaking) {
    SleepMonitorLogind::Settings settings;
    settings.service = service.baseService();
    settings.path = QStringLiteral("/fake");
    settings.interface = QStringLiteral("org.example.FakeDesktop");
    SleepMonitorLogind monitor(QDBusConnection::sessionBus(), settings);
    QSignalSpy sleeps(&monitor, &SleepMonitor::willSleep);
    QSignalSpy wakes(&monitor, &SleepMonitor::didWake);
    ASSERT_TRUE(waitUntil([&] { return monitor.holdsDelayLock(); }));
    EXPECT_TRUE(fake.calls.constFirst().startsWith(QStringLiteral("logind:sleep:Brimlet:")));
    EXPECT_TRUE(fake.calls.constFirst().endsWith(QStringLiteral(":delay")));

    Q_EMIT fake.PrepareForSleep(true);
    ASSERT_TRUE(waitUntil([&] { return sleeps.size() == 1; }));
    // The delay lock must already be gone once the notice has been passed on, since logind holds
    // up the suspend for as long as the lock is open.
    EXPECT_FALSE(monitor.holdsDelayLock());
    EXPECT_FALSE(pipeHeld(fake.lockReadEnds.constFirst()));

    Q_EMIT fake.PrepareForSleep(false);
    // Waking takes a fresh delay lock, so the next sleep can be delayed too.
    ASSERT_TRUE(waitUntil([&] { return wakes.size() == 1 && monitor.holdsDelayLock(); }));
}
