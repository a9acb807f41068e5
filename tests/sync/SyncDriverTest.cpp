/*
 * Checks which handlers the sync driver calls, in which order, and what it tells the local push.
 * The driver, cloud manager and push manager are real, while the handlers are recorders that write
 * each call into one shared log. A test signs in, which makes the driver fetch a handler set from
 * the host, then sets flags on single handlers, triggers the driver, drains the queue and compares
 * the log. The host reads the fixture's queue and network value live, so a test can change the
 * network between calls.
 */
#include "AMLocalSyncServiceManager.h"
#include "BRCloudManager.h"
#include "BRSyncDriver.h"
#include "BRSyncHandler.h"
#include "OperationQueue.h"
#include "PropertyList.h"
#include "StoreFixture.h"
#include "Wait.h"

#include <QUdpSocket>
#include <gtest/gtest.h>

namespace {

// A handler that records what the driver asks of it.
class RecordingHandler : public BRSyncHandler {
public:
    // All handlers of a fixture write to the same list, so the order of calls across handlers can
    // be checked too. The list belongs to the fixture.
    RecordingHandler(QString identifier, QStringList* log)
        : m_identifier(std::move(identifier)), m_log(log) {}
    bool hasLocalChanges() const override { return localChanges; }
    void deleteChangeLog() override { *m_log << QStringLiteral("delete ") + m_identifier; }
    void resetChangeLog() override { *m_log << QStringLiteral("reset ") + m_identifier; }
    void syncWithAccount(const BRSyncCredentials& account, OperationQueue* queue,
                         std::function<void()> accessedAllObjects) override {
        *m_log << QStringLiteral("sync ") + m_identifier + QLatin1Char(' ') + account.uuid;
        // A run on the queue; one that reads every object says so on the main thread.
        queue->addOperation([] {});
        // Queued, so the callback never runs inside syncWithAccount. It needs a later turn of the
        // event loop, which drain provides.
        if (readsAll && accessedAllObjects)
            QMetaObject::invokeMethod(QCoreApplication::instance(), accessedAllObjects, Qt::QueuedConnection);
    }
    QString objectClassIdentifier() const override { return m_identifier; }

    // Tests set these after signing in. A newly made set starts with both off.
    bool localChanges = false;
    bool readsAll = false;

private:
    QString m_identifier;
    QStringList* m_log;
};

quint16 freePort() {
    QUdpSocket probe;
    // Port 0 lets the system choose an unused port. The probe socket closes on return, which
    // releases the port for the push manager.
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

class SyncDriverTest;

// The fixture's queue and network class; handlers that record what they are asked into the log.
class SyncDriverTestHost : public BRSyncDriver::Host {
public:
    explicit SyncDriverTestHost(SyncDriverTest* test) : m_test(test) {}
    OperationQueue* syncQueue() override;
    // Constant, so the driver never holds back because of a sync already under way.
    bool isSyncing() const override { return false; }
    int networkClass() const override;
    std::vector<std::unique_ptr<BRSyncHandler>> makeHandlers() override;

private:
    SyncDriverTest* m_test;
};

class SyncDriverTest : public StoreTest {
    // The host reads and changes protected members: the queue, the network value, the log and the
    // counter.
    friend class SyncDriverTestHost;

protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The cloud manager shares the fixture's queue, so draining it covers the cloud manager's
        // operations as well.
        cloud = std::make_unique<BRCloudManager>(home->filePath(QStringLiteral("episodeEvent.log")), &queue);
        AMLocalSyncServiceManager::Endpoints endpoints;
        // Both addresses are loopback, so broadcasts stay on this machine.
        endpoints.listenAddress = QHostAddress::LocalHost;
        endpoints.listenPort = freePort();
        endpoints.broadcastAddress = QHostAddress::LocalHost;
        endpoints.sendPort = freePort();
        push = std::make_unique<AMLocalSyncServiceManager>(endpoints);
        BRSyncDriver::Environment environment;
        environment.cloud = cloud.get();
        environment.push = push.get();
        environment.host = std::make_unique<SyncDriverTestHost>(this);
        // Moved because the environment owns the host through a unique_ptr. The cloud and push
        // managers are passed as raw pointers and stay with the fixture.
        driver = std::make_unique<BRSyncDriver>(std::move(environment));
    }
    void TearDown() override {
        // Operations finish before anything they may use goes away. The driver is then destroyed
        // ahead of the push and cloud managers it points to, and the base fixture comes last.
        queue.waitUntilAllOperationsAreFinished();
        driver.reset();
        push.reset();
        cloud.reset();
        StoreTest::TearDown();
    }
    void signIn(bool capabilities = true) {
        BRCloudAccount account;
        account.setUuid(QStringLiteral("u-1"));
        account.setAccessToken(QStringLiteral("t"));
        // An empty capabilities value still counts as having them; only an account on which this
        // was never called is held back.
        if (capabilities)
            account.setCapabilities({});
        cloud->setAccount(account);
        driver->enableSyncMachinery(true);
        // Drops whatever was logged while signing in, so a test sees only its own calls.
        log.clear();
    }
    // The cast holds because makeHandlers creates nothing but RecordingHandlers. Index 0 is the
    // episode handler, 1 the feed handler and 2 the bookmark handler.
    RecordingHandler* handler(int i) const {
        return static_cast<RecordingHandler*>(driver->syncHandlers().at(i).get());
    }
    void drain() {
        // The queue comes first, because finishing operations may post events that the second step
        // has to deliver.
        queue.waitUntilAllOperationsAreFinished();
        runPendingEvents();
    }

    OperationQueue queue{QStringLiteral("sync"), 1};
    std::unique_ptr<BRCloudManager> cloud;
    std::unique_ptr<AMLocalSyncServiceManager> push;
    std::unique_ptr<BRSyncDriver> driver;
    QStringList log;
    int made = 0;
    // With 6 the driver syncs; with 1 it does not.
    int network = 6;
};

OperationQueue* SyncDriverTestHost::syncQueue() {
    return &m_test->queue;
}
int SyncDriverTestHost::networkClass() const {
    return m_test->network;
}
std::vector<std::unique_ptr<BRSyncHandler>> SyncDriverTestHost::makeHandlers() {
    // Counts the sets, so a test can tell whether the driver asked for a second one.
    ++m_test->made;
    std::vector<std::unique_ptr<BRSyncHandler>> handlers;
    // This order is the one the tests expect in the log, whatever order changes or pushes arrive
    // in.
    for (const char* id : {"brimlet-v4.episode", "brimlet-v4.feed", "brimlet-v4.bookmark"}) {
        auto handler = std::make_unique<RecordingHandler>(QString::fromLatin1(id), &m_test->log);
        handlers.push_back(std::move(handler));
    }
    return handlers;
}

TEST_F(SyncDriverTest, TheMachineryFollowsTheAccountOnceAndTellsThePushItsIdentity) {
    signIn();
    driver->enableSyncMachinery(true); // already on: no second set
    EXPECT_EQ(made, 1);
    ASSERT_EQ(driver->syncHandlers().size(), 3u);
    EXPECT_TRUE(push->isEnabled());
    EXPECT_EQ(push->pushIdentityInfo().value(QStringLiteral("uuid")).toString(), QStringLiteral("u-1"));
    const QString device = push->pushDeviceId();
    EXPECT_FALSE(device.isEmpty());

    // Switching off deletes the change log of each handler in handler order. The log was emptied
    // at sign-in, so these three lines are all it holds.
    driver->enableSyncMachinery(false);
    EXPECT_EQ(log, (QStringList{QStringLiteral("delete brimlet-v4.episode"),
                                QStringLiteral("delete brimlet-v4.feed"),
                                QStringLiteral("delete brimlet-v4.bookmark")}));
    EXPECT_FALSE(driver->isMachineryOn());
    EXPECT_FALSE(push->isEnabled());
    // The device identifier does not survive switching off.
    EXPECT_NE(push->pushDeviceId(), device);
}

TEST_F(SyncDriverTest, ASyncRunsTheChangedClassesAndTellsTheOthersWhatChanged) {
    signIn();
    // Nothing changed: nothing runs and nobody is told.
    driver->sync();
    drain();
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(push->pushID().isEmpty());

    handler(2)->localChanges = true;
    handler(1)->readsAll = true; // not asked: it has no local changes
    handler(0)->localChanges = true;
    driver->sync();
    drain();
    EXPECT_EQ(log, (QStringList{QStringLiteral("sync brimlet-v4.episode u-1"),
                                QStringLiteral("sync brimlet-v4.bookmark u-1")}));
    // The push gets an identifier only now that classes with local changes have run; after the
    // empty sync above it had none.
    EXPECT_FALSE(push->pushID().isEmpty());
    EXPECT_EQ(push->changedObjectClasses(),
              (QStringList{QStringLiteral("brimlet-v4.episode"), QStringLiteral("brimlet-v4.bookmark")}));
}

TEST_F(SyncDriverTest, APushOfThisAccountRunsTheClassesItNamesInHandlerOrder) {
    signIn();
    // The push is handed straight to the driver, with no network packet involved. It names a known
    // class, so the foreign uuid is the only reason it is ignored.
    driver->localSyncServiceManagerDidReceiveLocalPush(
        {{QStringLiteral("uuid"), QStringLiteral("someone-else")},
         {QStringLiteral("changedObjectClasses"), QStringList{QStringLiteral("brimlet-v4.feed")}}});
    drain();
    EXPECT_TRUE(log.isEmpty());

    // Bookmark is named before feed on purpose: the log shows feed first, so the handler order
    // decides.
    driver->localSyncServiceManagerDidReceiveLocalPush(
        {{QStringLiteral("uuid"), QStringLiteral("u-1")},
         {QStringLiteral("changedObjectClasses"),
          QStringList{QStringLiteral("brimlet-v4.bookmark"), QStringLiteral("brimlet-v4.feed")}}});
    drain();
    EXPECT_EQ(log, (QStringList{QStringLiteral("sync brimlet-v4.feed u-1"),
                                QStringLiteral("sync brimlet-v4.bookmark u-1")}));
    // Neither had local changes: this installation does not push back.
    EXPECT_TRUE(push->pushID().isEmpty());
}

TEST_F(SyncDriverTest, NothingRunsOfflineOrBeforeTheAccountHasCapabilities) {
    signIn(false);
    // Gives the driver something to sync, so the empty log below comes from the missing
    // capabilities.
    handler(0)->localChanges = true;
    driver->sync();
    driver->syncAll();
    drain();
    EXPECT_TRUE(log.isEmpty());

    // The machinery is already on, so the handlers stay and the first still has its local change.
    // With capabilities present, the network value is all that stands in the way.
    signIn();
    network = 1;
    driver->syncAll();
    driver->sync();
    drain();
    EXPECT_TRUE(log.isEmpty());

    network = 6;
    driver->syncAll();
    drain();
    // All three run although only one has local changes, which also shows that the checks above
    // were what stopped the earlier calls.
    EXPECT_EQ(log.size(), 3);
    driver->resetIncrementalSync();
    // The log is not cleared here, so the three sync lines precede the reset lines. Only the last
    // line is checked.
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("reset")));
}

TEST_F(SyncDriverTest, AnAccountKeptByAnEarlierVersionIsTakenOver) {
    // The keyed archive of the old connection record, as an earlier version stored it.
    auto uid = [](int n) { return QVariantMap{{QStringLiteral("CF$UID"), n}}; };
    // Each CF$UID is an index into $objects. The root points to entry 1, the record; its username
    // leads to entry 2, uuid to 3, accessToken to 4 and password to 5. Entry 0 is the archive's
    // null marker, so inserting an entry would shift every index after it.
    const QVariantMap archive{
        {QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
        {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), uid(1)}}},
        {QStringLiteral("$objects"),
         QVariantList{QStringLiteral("$null"),
                      QVariantMap{{QStringLiteral("username"), uid(2)},
                                  {QStringLiteral("uuid"), uid(3)},
                                  {QStringLiteral("accessToken"), uid(4)},
                                  {QStringLiteral("password"), uid(5)}},
                      QStringLiteral("ann@example.org"), QStringLiteral("legacy-uuid"),
                      QStringLiteral("legacy-token"), QStringLiteral("not carried over")}}};
    driver->convertLegacyAccount(PropertyList::toData(archive, PropertyList::Format::Binary));
    ASSERT_TRUE(driver->hasAccount());
    EXPECT_EQ(cloud->account()->emailAddress(), QStringLiteral("ann@example.org"));
    EXPECT_EQ(cloud->account()->uuid(), QStringLiteral("legacy-uuid"));
    EXPECT_EQ(cloud->account()->accessToken(), QStringLiteral("legacy-token"));
    EXPECT_FALSE(cloud->account()->hasCapabilities()); // until the next account update

    // The existing account decides the outcome, so this says nothing about how unreadable data is
    // handled when there is no account.
    driver->convertLegacyAccount(QByteArray("not an archive")); // an account exists: left alone
    EXPECT_EQ(cloud->account()->uuid(), QStringLiteral("legacy-uuid"));
}

} // namespace
