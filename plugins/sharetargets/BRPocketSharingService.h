#pragma once

// Saves the web page of a feed, an episode or a link to the user's Pocket list. Pocket's sign-in
// is its own: a request token from Pocket goes into the authorization page's address, and the
// redirect back exchanges it for the access token, which becomes an account of the type "Pocket".
//
// Settings: "PocketBaseURL" (the web site and API) and "PocketConsumerKey" (the client key).

#include "BRSharingPlugin.h"

#include <QObject>

class BRPocketSharingService : public QObject,
                               public BRSharingService,
                               public BRFeedSharing,
                               public BREpisodeSharing,
                               public BRLinkSharing,
                               public BRSharingAuthentication,
                               public BRSharingRedirectHandling,
                               public BRSharingAccountName {
    Q_OBJECT
    Q_INTERFACES(BRSharingService BRFeedSharing BREpisodeSharing BRLinkSharing BRSharingAuthentication
                     BRSharingRedirectHandling BRSharingAccountName)
public:
    explicit BRPocketSharingService(QObject* parent = nullptr);

    QString name() const override { return QStringLiteral("Pocket"); }
    QImage logo() const override;
    QString menuTitle() const override;
    qint64 menuGroup() const override { return 3; }

    qint64 authenticationMethod() const override { return BRSharingAuthenticationOAuth2; }
    QSizeF optimalAuthorizationWindowSize() const override { return QSizeF(1000, 700); }
    void customizedOAuthAuthorizeURL(const QUrl& url,
                                     std::function<void(bool ok, const QUrl& url)> done) override;
    QString oAuthRedirectURL() const override { return QStringLiteral("brimlet:///oauth/token/pocket"); }
    void handleRedirectURL(const QUrl& url) override;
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

    // The request token of the sign-in under way (empty when none).
    QString requestToken() const { return m_requestToken; }

private:
    void bookmark(const QUrl& url, const QString& title, BRSharingCompletionHandler completion);
    QString baseURL() const;
    QString consumerKey() const;

    QString m_requestToken;
};
