#pragma once

// Bookmarks the web page of a feed, an episode or a link in the user's Readability list. It signs
// in with OAuth 1.0a, running the token steps itself while the host shows the sign-in page; the
// account keeps the token answer ("oauth_token" and "oauth_token_secret" as a form text).
//
// Settings: "ReadabilityBaseURL", "ReadabilityConsumerKey", "ReadabilityConsumerSecret".

#include "BROAuth1Signer.h"
#include "BRSharingPlugin.h"

#include <QObject>

class BRReadabilitySharingService : public QObject,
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
    explicit BRReadabilitySharingService(QObject* parent = nullptr);

    QString name() const override { return QStringLiteral("Readability"); }
    QImage logo() const override;
    QString menuTitle() const override;
    qint64 menuGroup() const override { return 3; }

    qint64 authenticationMethod() const override { return BRSharingAuthenticationOAuth1; }
    QSizeF optimalAuthorizationWindowSize() const override { return QSizeF(600, 520); }
    void customizedOAuthAuthorizeURL(const QUrl& url,
                                     std::function<void(bool ok, const QUrl& url)> done) override;
    QString oAuthRedirectURL() const override { return QStringLiteral("brimlet:///oauth/token/readability"); }
    void handleRedirectURL(const QUrl& url) override;
    // Readability's answers name no user.
    QString accountName() const override { return {}; }

    bool canShareFeed(const BRSharingObject& feed) override;
    bool canShareEpisode(const BRSharingObject& episode) override;
    bool canShareLink(const QUrl&) override { return true; }
    void shareFeed(const BRSharingObject& feed, const BRSharingHostInfo& hostInfo,
                   BRSharingCompletionHandler completion) override;
    void shareEpisode(const BRSharingObject& episode, const BRSharingHostInfo& hostInfo,
                      BRSharingCompletionHandler completion) override;
    void shareLink(const QUrl& url, const QString& title, const BRSharingHostInfo& hostInfo,
                   BRSharingCompletionHandler completion) override;

private:
    void bookmark(const QUrl& url, BRSharingCompletionHandler completion);
    QString baseURL() const;

    BROAuth1Signer m_oauth;
    QString m_requestTokenSecret;
};
