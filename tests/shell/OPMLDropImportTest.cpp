/*
 * Imports subscription lists the three ways they can arrive: dropped on the subscriptions pane,
 * handed over by a second launch, and passed straight to the file importer. The first two cases
 * launch a whole BRAppDelegate on the test's store, while a loopback server plays the feeds and
 * counts requests. An import runs asynchronously and shows as an activity from the call that
 * starts it until it ends. The cases therefore wait for the activity list to empty, or for the
 * completion, before they check the store, the requests and the alerts.
 */
#include "SubscriptionFixture.h"
#include "SubscriptionImport.h"

#include "BRActivityManager.h"
#include "BRAppDelegate.h"
#include "BRCrashGuard.h"
#include "BROPMLFileImport.h"
#include "BRSingleInstance.h"
#include "BRSubscriptionsViewController.h"
#include "BRUpdateChecker.h"
#include "BRWindowController.h"
#include "RecordingShellServices.h"
#include "StoreLists.h"

#include <QApplication>
#include <QDBusConnection>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>
#include <QUuid>

using namespace feedtest;
using Response = LoopbackHttpServer::Response;

namespace {

const QDateTime kDay(QDate(2024, 3, 10), QTime(12, 0));

// The texts of the alerts open, the informative text after the message.
QStringList openAlerts() {
    // Only visible boxes count, so an alert that was closed but not yet deleted is left out.
    QStringList texts;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
            texts << box->text() + QLatin1Char('|') + box->informativeText();
    return texts;
}

QStringList activityTitles() {
    QStringList titles;
    for (const BRActivityPtr& activity : BRActivityManager::sharedManager()->activities())
        titles << activity->title();
    return titles;
}

// The real subscription manager and store behind the launched application's main window.
class OPMLDropImportTest : public SubscriptionTest {
protected:
    void SetUp() override {
        SubscriptionTest::SetUp();
        // Set before a case builds and launches the application, so the setting is already in
        // place at launch.
        UserDefaults::standardUserDefaults().setBool(QStringLiteral("EnableAutomaticUpdateChecks"), false);
    }

    // The fixture list with its feed addresses on the loopback server.
    QString writeSubscriptionList() {
        QFile fixture(QStringLiteral(BRIMLET_TEST_DATA "/subscriptions.opml"));
        EXPECT_TRUE(fixture.open(QIODevice::ReadOnly));
        QByteArray text = fixture.readAll();
        // The file holds "{server}" where the server's base address belongs, since that is known
        // only at run time.
        text.replace("{server}", server.urlString(QString()).toUtf8());
        const QString path = home->filePath(QStringLiteral("subscriptions.opml"));
        // Closed, and so flushed, when the function returns; the list is complete on disk before a
        // caller uses the path.
        QFile copy(path);
        EXPECT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(text);
        return path;
    }
};

// The list meets three kinds of feed: /known is subscribed already, /fresh is served with two
// episodes, and /gone has no response set up, so its fetch fails. One failure must not keep the
// others from being added.
TEST_F(OPMLDropImportTest, AFileDroppedOnTheSubscriptionsPaneSubscribesItsNewFeeds) {
    subscribe(server.url(QStringLiteral("/known")), {{"1", kDay}}, QStringLiteral("Known"));
    server.setResponse(
        QStringLiteral("/fresh"),
        Response::ok(rss(QStringLiteral("Fresh"), {{"1", kDay}, {"2", kDay}}), "application/rss+xml"));
    const QString list = writeSubscriptionList();

    // The application as it starts, on the test's store, without tray icon or network monitor.
    RecordingShellServices services;
    services.gettingStarted = false;
    BRCrashGuard crashGuard;
    BRUpdateChecker updateChecker;
    BRAppDelegate::Options options;
    options.trayIcon = options.networkMonitor = options.interfaceHandlers = false;
    BRAppDelegate application(services, crashGuard, updateChecker, options);
    application.launch();
    // The window controller may appear only after launch() has returned, so it is waited for
    // before the pane is taken from it.
    ASSERT_TRUE(waitUntil([&] { return application.windowController() != nullptr; }));
    BRSubscriptionsViewController* pane = application.windowController()->sourcesViewController();
    ASSERT_NE(pane, nullptr);

    // Taken after the launch and before the drop, so that activity already counted by then is not
    // blamed on the import.
    const int activityBefore = BRApplication::sharedApplication()->networkActivityCount();
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(list)});
    int row = 0;
    auto operation = BRSubscriptionTableViewDataSource::DropOperation::Above;
    // Validation comes before acceptance, with the same row and operation, as in a real drag.
    ASSERT_EQ(pane->validateDrop(&drop, row, operation), Qt::CopyAction);
    EXPECT_TRUE(pane->acceptDrop(&drop, row, operation));
    // Checked before the event loop runs again: the activity must be there as soon as the drop is
    // accepted.
    EXPECT_EQ(activityTitles(), QStringList{QStringLiteral("Importing… subscriptions.opml")});

    ASSERT_TRUE(waitUntil([] { return BRActivityManager::sharedManager()->activities().isEmpty(); }));
    CDFeed* fresh = manager()->feedWithSourceURL(server.url(QStringLiteral("/fresh")));
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->subscribed());
    EXPECT_EQ(fresh->title(), QStringLiteral("Fresh"));
    EXPECT_EQ(guids(fresh), (QStringList{"1", "2"}));
    // The known feed is not fetched again; the one that cannot be fetched is left out.
    EXPECT_TRUE(server.requests(QStringLiteral("/known")).isEmpty());
    EXPECT_EQ(server.requests(QStringLiteral("/gone")).size(), 1);
    // One request for /fresh and one for /gone, so no other address was asked.
    EXPECT_EQ(server.requests().size(), 2);
    // Known and Fresh; the failed feed leaves no entry behind.
    EXPECT_EQ(manager()->listStore()->feeds().size(), 2);
    // The user learns that a feed was left out.
    EXPECT_EQ(openAlerts(),
              QStringList{QStringLiteral("1 feed of the list could not be added.|The log names each "
                                         "address and why it could not be added.")});
    EXPECT_FALSE(subscriptions->importer()->isImporting());
    // The fetches give their network activity back as they wind down.
    EXPECT_TRUE(waitUntil(
        [&] { return BRApplication::sharedApplication()->networkActivityCount() == activityBefore; }));
    // The pane lists the new subscription.
    EXPECT_TRUE(waitUntil([&] { return pane->feeds().contains(fresh); }));
}

// Two BRSingleInstance objects in one process play the running application and a second launch.
// The path goes over the session bus to the first, whose signal opens it in the application.
TEST_F(OPMLDropImportTest, AListOpenedByASecondLaunchIsImportedByTheRunningInstance) {
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "no session bus";
    server.setResponse(QStringLiteral("/fresh"),
                       Response::ok(rss(QStringLiteral("Fresh"), {{"1", kDay}}), "application/rss+xml"));
    const QString list = writeSubscriptionList();
    RecordingShellServices services;
    services.gettingStarted = false;
    BRCrashGuard crashGuard;
    BRUpdateChecker updateChecker;
    BRAppDelegate::Options options;
    options.trayIcon = options.networkMonitor = options.interfaceHandlers = false;
    BRAppDelegate application(services, crashGuard, updateChecker, options);
    // The running instance, under a name of this test's own.
    const QString name = QStringLiteral("org.brimlet.Test%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    // The random part of the name keeps the test clear of other instances on the same bus.
    BRSingleInstance running(name);
    ASSERT_TRUE(running.claim({}));
    // Connected before the second launch makes its claim, or the request could arrive with nobody
    // listening.
    QObject::connect(&running, &BRSingleInstance::openRequested, &application, &BRAppDelegate::openURLs);
    application.launch();
    ASSERT_TRUE(waitUntil([&] { return application.windowController() != nullptr; }));

    // A bus name belongs to a connection, so the second launch needs one of its own; over the
    // shared connection it would be the same owner.
    QDBusConnection other =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second-launch"));
    {
        // The block ends this object before its connection is closed.
        BRSingleInstance second(name, other);
        // False means that the name is taken, and the list is left to the instance that owns it.
        EXPECT_FALSE(second.claim(BRSingleInstance::urisFromArguments({list})));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("second-launch"));
    ASSERT_TRUE(waitUntil([&] {
        CDFeed* fresh = manager()->feedWithSourceURL(server.url(QStringLiteral("/fresh")));
        return fresh && fresh->subscribed();
    }));
    // Lets the import finish before the application and the services it uses are destroyed.
    ASSERT_TRUE(waitUntil([] { return BRActivityManager::sharedManager()->activities().isEmpty(); }));
}

// A missing file, a file that is not OPML and a remote address each have to complete exactly once,
// with no alert, no feed and no request.
TEST_F(OPMLDropImportTest, FilesThatDoNotImportEndTheImportOnceAndQuietly) {
    const QString notOPML = home->filePath(QStringLiteral("notes.opml"));
    QFile notes(notOPML);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("just some notes\n");
    // Flushes the text, so that the importer finds the notes and not an empty file.
    notes.close();
    const QString cases[] = {
        QUrl::fromLocalFile(home->filePath(QStringLiteral("missing.opml"))).toString(),
        QUrl::fromLocalFile(notOPML).toString(),
        server.urlString(QStringLiteral("/list.opml")), // not a local file: nothing is fetched
    };
    for (const QString& fileURL : cases) {
        SCOPED_TRACE(fileURL.toStdString());
        int completions = 0;
        BROPMLFileImport::importOPMLFileAtURL(fileURL, [&] { ++completions; });
        // Even a file that cannot be read gets its activity first; it is gone again once the
        // completion has run.
        EXPECT_EQ(activityTitles().size(), 1);
        ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
        runPendingEvents(); // a second completion would be queued by now
        EXPECT_EQ(completions, 1);
        EXPECT_TRUE(activityTitles().isEmpty());
        EXPECT_TRUE(openAlerts().isEmpty());
    }
    // Checked after the loop, so it covers all three cases, the remote address included.
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(manager()->listStore()->feeds().isEmpty());
}

} // namespace
