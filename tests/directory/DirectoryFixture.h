#pragma once

#include "DirectorySettings.h"
#include "SubscriptionFixture.h"
#include "Wait.h"

#include "BRActivityManager.h"
#include "BRDirectorySheetController.h"
#include "OperationQueue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

// The directory's servers stood in for by the loopback server: the directory API (both base
// URLs), the store search ("/search") and store web pages (host "localhost"), and the feeds.
class DirectoryTest : public SubscriptionTest {
protected:
    void SetUp() override {
        SubscriptionTest::SetUp();
        auto& defaults = UserDefaults::standardUserDefaults();
        defaults.setString(DirectorySettings::kDirectoryAPIBaseURLKey, server.urlString(QString()));
        defaults.setString(DirectorySettings::kSecondaryAPIBaseURLKey,
                           server.urlString(QStringLiteral("/secondary")));
        defaults.setString(DirectorySettings::kStoreSearchURLKey,
                           server.urlString(QStringLiteral("/search")));
        defaults.setString(DirectorySettings::kStoreWebHostKey, QStringLiteral("localhost"));
        defaults.setObject(DirectorySettings::kPreferredLanguagesKey, QStringList{QStringLiteral("en")});
        defaults.removeObject(DirectorySettings::kPreferredLanguageKey);
        defaults.removeObject(DirectorySettings::kSelectedSourceKey);
        defaults.removeObject(DirectorySettings::kSearchTermKey);
        defaults.removeObject(DirectorySettings::kSearchScopeKey);
    }

    void TearDown() override {
        // Let the pages' commands wind down before the store goes; their requests run on the main
        // thread's loop, so it is pumped meanwhile.
        (void)waitUntil(
            [] { return BRApplication::sharedApplication()->mainQueue()->operationCount() == 0; });
        runPendingEvents();
        SubscriptionTest::TearDown();
    }

    // A podcast entry as the directory server sends it.
    static QJsonObject podcast(const QString& title, const QString& feedURL = {}) {
        QJsonObject entry{
            {"title", title}, {"summary", title + QStringLiteral(" summary")}, {"image_url", QJsonValue()}};
        if (!feedURL.isEmpty())
            entry.insert("url", feedURL);
        return entry;
    }

    // Answers the path with `count` podcasts from the request's "start", titled "<prefix> <n>".
    void servePodcasts(const QString& path, int total, const QString& prefix = QStringLiteral("Podcast")) {
        server.setHandler(path, [total, prefix](const LoopbackHttpServer::Request& request) {
            const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
            const int start = query.queryItemValue(QStringLiteral("start")).toInt();
            const int limit = query.queryItemValue(QStringLiteral("limit")).toInt();
            QJsonArray podcasts;
            for (int i = start; i < std::min(total, start + limit); ++i)
                podcasts.append(podcast(QStringLiteral("%1 %2").arg(prefix).arg(i + 1)));
            return LoopbackHttpServer::Response::ok(
                QJsonDocument(QJsonObject{{"podcasts", podcasts}}).toJson(), "application/json");
        });
    }

    // A feed on the server with two episodes.
    QString serveFeed(const QString& path, const QString& title) {
        server.setResponse(
            path, LoopbackHttpServer::Response::ok(
                      feedtest::rss(title, {{"1", QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC)},
                                            {"2", QDateTime(QDate(2024, 3, 6), QTime(12, 0), Qt::UTC)}}),
                      "application/rss+xml"));
        return server.urlString(path);
    }

    QStringList targets(const QString& path) const {
        QStringList list;
        for (const auto& request : server.requests(path))
            list << QString::fromUtf8(request.target);
        return list;
    }
};
