#pragma once

// Flattr micro-donations: sharing a feed or an episode with a "paymentURL" flattrs the thing behind
// it, and playback or star events pay automatically by the user's choice. Sign-in is the account
// store's OAuth 2 flow. Settings: "FlattrClientID", "FlattrClientSecret", "FlattrWebBaseURL" (the
// web site: sign-in pages, things and auto-submit URLs), "FlattrAPIBaseURL". Log: "FlattrPlugin.log".

#include "BRSharingPlugin.h"
#include "Url.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class Logger;

class BRFlattrSharingService : public QObject,
                               public BRSharingService,
                               public BRFeedSharing,
                               public BREpisodeSharing,
                               public BRSharingEventHook,
                               public BRSharingPreferences,
                               public BRSharingAuthentication,
                               public BRSharingAccountName {
    Q_OBJECT
    Q_INTERFACES(BRSharingService BRFeedSharing BREpisodeSharing BRSharingEventHook BRSharingPreferences
                     BRSharingAuthentication BRSharingAccountName)
public:
    explicit BRFlattrSharingService(QObject* parent = nullptr);
    ~BRFlattrSharingService() override;

    QString name() const override { return QStringLiteral("Flattr"); }
    QImage logo() const override;
    QString menuTitle() const override;
    qint64 menuGroup() const override { return 5; }
    qint64 authenticationMethod() const override { return BRSharingAuthenticationOAuth2; }
    void accountHasBeenAuthorized(const BRSharingAccount& account) override;
    QString accountName() const override;

    bool canShareFeed(const BRSharingObject& feed) override;
    bool canShareEpisode(const BRSharingObject& episode) override;
    void shareFeed(const BRSharingObject& feed, const BRSharingHostInfo& hostInfo,
                   BRSharingCompletionHandler completion) override;
    void shareEpisode(const BRSharingObject& episode, const BRSharingHostInfo& hostInfo,
                      BRSharingCompletionHandler completion) override;

    bool canHandleEventHook(qint64 event, const BRSharingObject& episode) override;
    void eventHook(qint64 event, const BRSharingObject& episode, const BRSharingHostInfo& hostInfo,
                   BRSharingCompletionHandler completion) override;

    QWidget* preferencesView() override;

    void shareURL(const QUrl& url, BRSharingCompletionHandler completion);

    // The thing's identifier when the URL is a thing page of the web site, else empty.
    static QString thingIdentifier(const QUrl& url);
    // Whether the URL is an auto-submit URL of the web site.
    static bool isAutoSubmitURL(const QUrl& url);

private:
    void post(const QString& path, const QByteArray& body,
              std::function<void(bool ok, const Error& error)> completion);
    void log(const QString& line, bool error = false);

    std::unique_ptr<Logger> m_logger;
    QPointer<QWidget> m_preferencesView;
};
