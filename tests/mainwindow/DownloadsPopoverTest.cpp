// The downloads popover follows the download manager: rows, status lines, sizes and buttons.
#include "BRCacheHistory.h"
#include "BRDownloadsPopoverViewController.h"
#include "BRManagedObjectContext.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "CacheManager.h"
#include "CacheOperation.h"
#include "DatabaseManager.h"
#include "FakePowerAssertions.h"
#include "LoopbackHttpServer.h"
#include "TempHome.h"
#include "Wait.h"

#include <QPushButton>
#include <gtest/gtest.h>

namespace {
using Server = LoopbackHttpServer;

class DownloadsPopoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        CacheOperation::setPollInterval(0.02);
        CacheManager::setPowerAssertions(std::make_shared<FakePowerAssertions>());
        CacheManager::setUserNotifier([](const QString&) {});
        context = DatabaseManager::sharedDatabaseManager()->objectContext();
        ASSERT_NE(context, nullptr);
        feed = context->insert<CDFeed>(QStringLiteral("Feed"));
        feed->setSourceURL(server.url(QStringLiteral("/feed.xml")));
        feed->setTitle(QStringLiteral("Radio"));
        feed->setSubscribed(true);
    }
    void TearDown() override {
        CacheManager::resetSharedCacheManagerForTesting();
        CacheManager::setPowerAssertions(nullptr);
        CacheManager::setUserNotifier(nullptr);
        DatabaseManager::resetSharedDatabaseManagerForTesting();
        CacheOperation::setPollInterval(0.5);
    }

    CDEpisode* episode(int i, const Server::Response& response) {
        const QString path = QStringLiteral("/e%1.mp3").arg(i);
        server.setResponse(path, response);
        auto* e = context->insert<CDEpisode>(QStringLiteral("Episode"));
        e->setObjectHash(QStringLiteral("%1").arg(i, 32, 10, QLatin1Char('a')));
        e->setGuid(QString::number(i));
        e->setTitle(QStringLiteral("Radio: Show %1").arg(i));
        e->setFeed(feed);
        auto* m = context->insert<CDMedium>(QStringLiteral("Medium"));
        m->setFileURL(server.url(path));
        m->setMimeType(QStringLiteral("audio/mpeg"));
        m->setByteSize(1000);
        e->addMedium(m);
        return e;
    }
    CacheManager* manager() { return CacheManager::sharedCacheManager(); }

    TempHome home;
    Server server;
    BRManagedObjectContext* context = nullptr;
    CDFeed* feed = nullptr;
};

TEST_F(DownloadsPopoverTest, TimeLeftText) {
    EXPECT_EQ(BRDownloadsPopoverViewController::timeLeftText(3725.9), QStringLiteral("62:05"));
    EXPECT_EQ(BRDownloadsPopoverViewController::timeLeftText(125), QStringLiteral("2:05"));
    EXPECT_EQ(BRDownloadsPopoverViewController::timeLeftText(0), QStringLiteral("0:00"));
}

TEST_F(DownloadsPopoverTest, RowsFollowTheQueueAndTheButtonsActOnAll) {
    BRDownloadsPopoverViewController popover;
    QList<QPair<unsigned, int>> sizes;
    popover.setContentSizeChanged([&](unsigned count, QSize size) { sizes.append({count, size.height()}); });
    popover.layoutSubviews();
    EXPECT_EQ(popover.contentSize().height(), 40);
    ASSERT_FALSE(sizes.isEmpty());
    EXPECT_EQ(sizes.last(), qMakePair(0u, 40));

    Server::Response slow = Server::Response::generated(400000, "audio/mpeg");
    slow.bytesPerSecond = 20000;
    QList<CDEpisode*> episodes;
    for (int i = 0; i < 4; ++i)
        episodes << episode(i, slow);
    for (CDEpisode* e : episodes)
        ASSERT_TRUE(manager()->cacheEpisode(e));
    // Rows appear in queue order at the next update: three run, the fourth waits.
    ASSERT_TRUE(waitUntil([&] { return popover.downloads().size() == 4; }));
    EXPECT_EQ(popover.downloads()[0].title, QStringLiteral("Radio - Show 0"));
    EXPECT_EQ(popover.contentSize().height(), 40 + 4 * 57);
    EXPECT_EQ(sizes.last().first, 4u);
    EXPECT_TRUE(popover.drawsSeparator(2));
    EXPECT_FALSE(popover.drawsSeparator(3));
    EXPECT_EQ(popover.pauseButton()->text(), QStringLiteral("Pause"));
    ASSERT_TRUE(waitUntil([&] { return popover.downloads()[0].status.contains(QStringLiteral(" of ")); }));
    EXPECT_EQ(popover.downloads()[3].status, QStringLiteral("Waiting to download…"));
    EXPECT_TRUE(waitUntil([&] { return popover.downloads()[0].status.contains(QStringLiteral(" left")); }));

    popover.togglePause();
    EXPECT_EQ(popover.pauseButton()->text(), QStringLiteral("Resume"));
    popover.updateTableData();
    EXPECT_EQ(popover.downloads()[0].status.section(QStringLiteral(" – "), 0, 0), QStringLiteral("Waiting…"));
    EXPECT_EQ(popover.downloads()[3].status, QStringLiteral("Waiting to download…"));
    popover.togglePause();
    EXPECT_EQ(popover.pauseButton()->text(), QStringLiteral("Pause"));

    // One row's cancel, then cancel all: the rows go and the episodes are not fetched again by themselves.
    popover.cancelDownload(1);
    ASSERT_TRUE(waitUntil([&] { return popover.downloads().size() == 3; }));
    EXPECT_TRUE(manager()->cacheHistory()->episodeDidAutoDownload(episodes[1]));
    popover.cancelAll();
    ASSERT_TRUE(waitUntil([&] { return popover.downloads().isEmpty(); }));
    EXPECT_EQ(sizes.last(), qMakePair(0u, 40));
    popover.cancelDownload(5); // out of range: nothing
}

} // namespace
