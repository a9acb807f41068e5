#include "BRSingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QSignalSpy>
#include <QUrl>
#include <QUuid>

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
