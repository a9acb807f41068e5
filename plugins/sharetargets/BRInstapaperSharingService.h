#pragma once

// Saves the web page of a feed, an episode or a link to the user's Instapaper list through the
// add call of its API, signed in with the user's name and password (kept by the account store as
// one token "name:password"). Setting: "InstapaperBaseURL", the API's address.

#include "BRSharingPlugin.h"

#include <QObject>

class BRInstapaperSharingService : public QObject,
                                   public BRSharingService,
                                   public BRFeedSharing,
                                   public BREpisodeSharing,
                                   public BRLinkSharing,
                                   public BRSharingAuthentication,
                                   public BRSharingAccountName {
    Q_OBJECT
    Q_INTERFACES(BRSharingService BRFeedSharing BREpisodeSharing BRLinkSharing BRSharingAuthentication
                     BRSharingAccountName)
public:
    using QObject::QObject;

    QString name() const override { return QStringLiteral("Instapaper"); }
    QImage logo() const override;
    QString menuTitle() const override;
    qint64 menuGroup() const override { return 3; }
    qint64 authenticationMethod() const override { return BRSharingAuthenticationPassword; }
    // The add endpoint, which the credentials window names by its host.
    QUrl httpAuthenticationURL() const override;
    QString accountName() const override;

    bool canShareFeed(const BRSharingObject& feed) override;
    bool canShareEpisode(const BRSharingObject& episode) override;
    bool canShareLink(const QUrl&) override { return true; }
    void shareFeed(const BRSharingObject& feed, const BRSharingHostInfo& hostInfo,
                   BRSharingCompletionHandler completion) override;
    void shareEpisode(const BRSharingObject& episode, const BRSharingHostInfo& hostInfo,
                      BRSharingCompletionHandler completion) override;
    void shareLink(const QUrl& url, const QString& title, const BRSharingHostInfo& hostInfo,
                   BRSharingCompletionHandler completion) override;

    // The stored account's name and password (split at the first ":"); false without an account.
    static bool credentials(QString* username, QString* password);

private:
    void bookmark(const QUrl& url, const QString& title, const QString& selection,
                  BRSharingCompletionHandler completion);
};
