#pragma once

// Saves the web page of a feed, an episode or a link to the user's Pocket list. Pocket's sign-in
// is its own: a request token from Pocket goes into the authorization page's address, and the
// redirect back exchanges it for the access token, which becomes an account of the type "Pocket".
//
// Settings: "PocketBaseURL" (the web site and API) and "PocketConsumerKey" (the client key).

#include "BRReadingListSharingService.h"

#include <QThreadPool>

class BRPocketSharingService : public BRReadingListSharingService, public BRSharingRedirectHandling {
    Q_OBJECT
    Q_INTERFACES(BRSharingRedirectHandling)
public:
    explicit BRPocketSharingService(QObject* parent = nullptr);

    QString name() const override { return QStringLiteral("Pocket"); }
    QImage logo() const override;
    QString menuTitle() const override;

    qint64 authenticationMethod() const override { return BRSharingAuthenticationOAuth2; }
    QSizeF optimalAuthorizationWindowSize() const override { return QSizeF(1000, 700); }
    void customizedOAuthAuthorizeURL(const QUrl& url,
                                     std::function<void(bool ok, const QUrl& url)> done) override;
    QString oAuthRedirectURL() const override { return QStringLiteral("brimlet:///oauth/token/pocket"); }
    void handleRedirectURL(const QUrl& url) override;
    // The first account's user name, from its token answer; the name is also kept in the setting
    // "PocketAccountNames" (by account), since the account store keeps the answer for one run only.
    QString accountName() const override;

    // The request token of the sign-in under way (empty when none).
    QString requestToken() const { return m_requestToken; }

protected:
    void bookmark(const Item& item, BRSharingCompletionHandler completion) override;

private:
    QString baseURL() const;
    QString consumerKey() const;
    void rememberAccountName(const BRSharingAccount& account, const QString& userName);

    QString m_requestToken;
    // Pocket's requests go one after another, in the order they were made.
    QThreadPool m_queue;
};
