/*
 * Checks how the update checker reads an appcast, decides when a background check is due and
 * reports a forced check. One appcast constant is parsed directly in the first test and served
 * over a local TCP server in the last. That last test steers the outcome through the application
 * version, which is process-wide state, so it is cleared at the end.
 */
#include "BRUpdateChecker.h"
#include "TempHome.h"

#include "UserDefaults.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace {
// Versions appear both as enclosure attributes and as an element of the item. The 9.0 item is the
// highest by number, but its link is not a web address, so 1.10 is the expected answer.
const QByteArray kAppcast = R"xml(<?xml version="1.0"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
 <channel>
  <item><title>Old</title><enclosure url="https://example.com/b-1.9.tar.gz" sparkle:version="1.9" sparkle:shortVersionString="1.9"/></item>
  <item><title>New</title><sparkle:version>1.10</sparkle:version><enclosure url="https://example.com/b-1.10.tar.gz"/></item>
  <item><title>No link</title><enclosure url="javascript:alert(1)" sparkle:version="9.0"/></item>
 </channel>
</rss>)xml";
}

TEST(UpdateChecker, ReadsTheNewestItemAndComparesVersionsByNumber) {
    const auto item = BRUpdateChecker::newestItem(kAppcast);
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->version, QStringLiteral("1.10"));
    EXPECT_EQ(item->displayVersion, QStringLiteral("1.10"));
    EXPECT_EQ(item->downloadURL, QUrl(QStringLiteral("https://example.com/b-1.10.tar.gz")));
    // A document cut off in the middle of an item gives no item at all.
    EXPECT_FALSE(BRUpdateChecker::newestItem("<rss><channel><item><title>x").has_value());
    EXPECT_GT(BRUpdateChecker::compareVersions(QStringLiteral("1.10"), QStringLiteral("1.9")), 0);
    // A missing part counts as zero, so 1.0 equals 1.
    EXPECT_EQ(BRUpdateChecker::compareVersions(QStringLiteral("1.0"), QStringLiteral("1")), 0);
    EXPECT_LT(BRUpdateChecker::compareVersions(QStringLiteral("0.1.0"), QStringLiteral("0.1.1")), 0);
}

TEST(UpdateChecker, BackgroundChecksWaitADayAndNeverRunBeforeAFirstDate) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_FALSE(BRUpdateChecker::backgroundCheckIsDue(QDateTime(), now));
    // The limit is strict: exactly 86400 seconds is not yet due, one second more is.
    EXPECT_FALSE(BRUpdateChecker::backgroundCheckIsDue(now.addSecs(-86400), now));
    EXPECT_TRUE(BRUpdateChecker::backgroundCheckIsDue(now.addSecs(-86401), now));

    TempHome home;
    BRUpdateChecker checker;
    checker.setFeedURL(QUrl(QStringLiteral("http://127.0.0.1:9/appcast.xml")));
    checker.checkForUpdates(false);
    EXPECT_FALSE(checker.isChecking());
    EXPECT_TRUE(checker.lastCheckDate().isValid()); // counts as a check just made
    checker.checkForUpdates(false);
    EXPECT_FALSE(checker.isChecking());
}

TEST(UpdateChecker, AForcedCheckReadsTheAppcastFromItsAddress) {
    TempHome home;
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            if (!socket->readAll().contains("\r\n\r\n"))
                return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nConnection: "
                          "close\r\nContent-Length: " +
                          QByteArray::number(kAppcast.size()) + "\r\n\r\n" + kAppcast);
            socket->disconnectFromHost();
        });
    });
    // 1.9.5 lies between 1.9 and 1.10, so only a comparison by number finds an update.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.9.5"));
    BRUpdateChecker checker;
    checker.setFeedURL(QUrl(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(server.serverPort())));
    // The spy is connected before the check starts, so the signal cannot be missed.
    QSignalSpy found(&checker, &BRUpdateChecker::updateAvailable);
    checker.checkForUpdates(true);
    ASSERT_TRUE(found.wait(5000));
    EXPECT_EQ(found.first().at(0).value<BRUpdateChecker::Item>().version, QStringLiteral("1.10"));
    EXPECT_TRUE(found.first().at(1).toBool());

    // The same feed is now older than the program, so upToDate is expected instead.
    QCoreApplication::setApplicationVersion(QStringLiteral("2.0"));
    QSignalSpy current(&checker, &BRUpdateChecker::upToDate);
    checker.checkForUpdates(true);
    ASSERT_TRUE(current.wait(5000));
    QCoreApplication::setApplicationVersion(QString());
}
