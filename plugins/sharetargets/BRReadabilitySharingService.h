#pragma once

// Bookmarks the web page of a feed, an episode or a link in the user's Readability list. It signs
// in with OAuth 1.0a, running the token steps itself while the host shows the sign-in page; the
// account keeps the token answer ("oauth_token" and "oauth_token_secret" as a form text).
//
// Settings: "ReadabilityBaseURL", "ReadabilityConsumerKey", "ReadabilityConsumerSecret".

#include "BROAuth1Signer.h"
#include "BRReadingListSharingService.h"

class BRReadabilitySharingService : public BRReadingListSharingService, public BRSharingRedirectHandling {
    Q_OBJECT
    Q_INTERFACES(BRSharingRedirectHandling)
public:
    explicit BRReadabilitySharingService(QObject* parent = nullptr);

    QString name() const override { return QStringLiteral("Readability"); }
    QImage logo() const override;
    QString menuTitle() const override;

    qint64 authenticationMethod() const override { return BRSharingAuthenticationOAuth1; }
    QSizeF optimalAuthorizationWindowSize() const override { return QSizeF(600, 520); }
    void customizedOAuthAuthorizeURL(const QUrl& url,
                                     std::function<void(bool ok, const QUrl& url)> done) override;
    QString oAuthRedirectURL() const override { return QStringLiteral("brimlet:///oauth/token/readability"); }
    void handleRedirectURL(const QUrl& url) override;
    // Readability's answers name no user.
    QString accountName() const override { return {}; }

protected:
    // Only the page is bookmarked; the title is not sent.
    void bookmark(const Item& item, BRSharingCompletionHandler completion) override;

private:
    QString baseURL() const;

    BROAuth1Signer m_oauth;
    QString m_requestTokenSecret;
};
