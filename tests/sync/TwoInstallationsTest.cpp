#include "AMLocalSyncServiceManager.h"
#include "BRApplication.h"
#include "BRCloudManager.h"
#include "BRSyncDriver.h"
#include "CloudTestSupport.h"
#include "SyncDevice.h"

#include <QUdpSocket>

namespace {

quint16 freePort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

const QString kFeedURL = QStringLiteral("http://feeds.example/show.xml");

// The device's queue, always reachable; the driver makes the device's three handlers.
class InstallationHost : public BRSyncDriver::Host {
public:
    explicit InstallationHost(SyncDevice* device) : m_device(device) {}
    OperationQueue* syncQueue() override { return m_device->queue.get(); }
    bool isSyncing() const override { return m_device->queue->operationCount() > 0; }
    int networkClass() const override { return int(BRApplication::NetworkReachable); }
    std::vector<std::unique_ptr<BRSyncHandler>> makeHandlers() override {
        std::vector<std::unique_ptr<BRSyncHandler>> made;
        made.push_back(std::make_unique<BRSyncEpisodeHandler>(m_device->environment));
        made.push_back(std::make_unique<BRSyncFeedHandler>(m_device->environment));
        made.push_back(std::make_unique<BRSyncBookmarkHandler>(m_device->environment));
        return made;
    }

private:
    SyncDevice* m_device;
};

// One installation as the program puts it together: its store and handlers (SyncDevice), its cloud
// manager with the signed-in account, its local-push manager on a loopback port, and the sync
// driver over them.
struct Installation {
    Installation(std::unique_ptr<SyncDevice> d, const QString& folder, quint16 listenPort, quint16 peerPort)
        : device(std::move(d)) {
        // The driver makes the handlers; the device's own would log the same changes twice.
        device->handlers.clear();
        device->episodes = device->feeds = device->bookmarks = nullptr;
        cloud = std::make_unique<BRCloudManager>(QDir(folder).filePath(QStringLiteral("episodeEvent.log")),
                                                 &cloudQueue);
        AMLocalSyncServiceManager::Endpoints endpoints;
        endpoints.listenAddress = QHostAddress::LocalHost;
        endpoints.listenPort = listenPort;
        endpoints.broadcastAddress = QHostAddress::LocalHost;
        endpoints.sendPort = peerPort;
        push = std::make_unique<AMLocalSyncServiceManager>(endpoints);
        BRSyncDriver::Environment environment;
        environment.cloud = cloud.get();
        environment.push = push.get();
        environment.host = std::make_unique<InstallationHost>(device.get());
        driver = std::make_unique<BRSyncDriver>(std::move(environment));
    }
    ~Installation() {
        device->queue->waitUntilAllOperationsAreFinished();
        cloudQueue.waitUntilAllOperationsAreFinished();
        driver.reset();
        push.reset();
        cloud.reset();
        runPendingEvents();
    }

    // As the sign-in sheet does on success.
    void signIn() {
        BRCloudAccount account;
        account.setEmailAddress(QStringLiteral("ada@example.org"));
        account.setUuid(kAccount);
        account.setAccessToken(kToken);
        account.setCapabilities({});
        cloud->setAccount(account);
        driver->enableSyncMachinery(true);
    }
    // A save: the change is logged, then the save's sync trigger fires.
    void saveAndSync() {
        device->save();
        driver->sync();
    }
    CDEpisode* episode(int i) {
        return device->episodeWithHash(CDEpisode::computeObjectHash(kFeedURL, QStringLiteral("e%1").arg(i)));
    }

    std::unique_ptr<SyncDevice> device;
    // The program's main queue, where the cloud manager's requests go.
    OperationQueue cloudQueue{QStringLiteral("main"), 4};
    std::unique_ptr<BRCloudManager> cloud;
    std::unique_ptr<AMLocalSyncServiceManager> push;
    std::unique_ptr<BRSyncDriver> driver;
};

class TwoInstallationsTest : public SyncTest {
protected:
    void SetUp() override {
        BRApplication::sharedApplication()->setNetworkAccessTechnology(BRApplication::NetworkReachable);
        accounts.uuid = kAccount.toLatin1();
        accounts.token = kToken.toLatin1();
        const quint16 portA = freePort(), portB = freePort();
        for (const auto& [name, listen, peer] :
             {std::tuple{"a", portA, portB}, std::tuple{"b", portB, portA}}) {
            const QString folder = QDir(home.path()).filePath(QString::fromLatin1(name));
            auto device = makeDevice(QString::fromLatin1(name));
            // Both hold the same feed and episodes, as two parses of it.
            CDFeed* feed = device->addFeed(kFeedURL);
            for (int i = 0; i < 3; ++i)
                device->addEpisode(feed, QStringLiteral("e%1").arg(i));
            device->save();
            (std::string(name) == "a" ? a : b) =
                std::make_unique<Installation>(std::move(device), folder, listen, peer);
        }
    }
    void TearDown() override {
        a.reset();
        b.reset();
    }

    CloudService accounts;
    std::unique_ptr<Installation> a;
    std::unique_ptr<Installation> b;
};

} // namespace

TEST_F(TwoInstallationsTest, ASaveOnOnePushesToTheOtherAndBothConverge) {
    // Signing in starts a sync of every class on each; a sync of all pushes nothing.
    for (Installation* i : {a.get(), b.get()}) {
        i->signIn();
        i->driver->syncAll();
        i->device->wait();
    }
    EXPECT_TRUE(a->push->pushID().isEmpty());

    // A plays an episode: its run sends the change, then tells B, which syncs the classes named.
    // For a while after syncing was switched on, pushes go out at the enabling timer's 10-second
    // ticks, hence the long waits.
    a->episode(0)->setConsumed(true);
    a->episode(1)->setPosition(120);
    a->saveAndSync();
    ASSERT_TRUE(waitUntil([&] { return b->episode(0)->consumed(); }, 15000));
    EXPECT_TRUE(waitUntil([&] { return b->episode(1)->position() == 120; }));
    EXPECT_TRUE(a->push->changedObjectClasses().contains(kEpisodeClass));
    b->device->wait();
    // B only received: it has nothing to tell and does not push back.
    EXPECT_TRUE(b->push->pushID().isEmpty());

    // The other way: B stars an episode and bookmarks; A hears of both classes.
    b->episode(2)->setStarred(true);
    b->device->addBookmark(QStringLiteral("the good part"), 42);
    b->saveAndSync();
    ASSERT_TRUE(waitUntil([&] { return a->episode(2)->starred(); }, 15000));
    EXPECT_TRUE(
        waitUntil([&] { return a->device->all<CDBookmark>(QStringLiteral("Bookmark")).size() == 1; }));
    EXPECT_TRUE(b->push->changedObjectClasses().contains(kBookmarkClass));
    a->device->wait();
    for (Installation* i : {a.get(), b.get()}) {
        EXPECT_TRUE(i->episode(0)->consumed());
        EXPECT_EQ(i->episode(1)->position(), 120);
        EXPECT_TRUE(i->episode(2)->starred());
        EXPECT_TRUE(i->device->errors.isEmpty());
    }
}
