#pragma once

// The process-wide store of sharing accounts, shared by the host and the plug-ins: accounts by
// account type (a service's name), each with an access token that lives in the secret store only;
// the web sign-in exchange for the types that registered a configuration; and the pending client
// that turns an access token into a new account. Main thread only.
//
// It announces changes through the default NotificationCenter:
// kAccountStoreAccountsDidChangeNotification (user info "account": the new BRSharingAccount, absent
// when accounts went) and kAccountStoreDidFailToRequestAccessNotification (user info "error": an
// Error, "accountType": the type).

#include <QCoreApplication>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <functional>

inline const QString kAccountStoreAccountsDidChangeNotification =
    QStringLiteral("BROAuth2AccountStoreAccountsDidChangeNotification");
inline const QString kAccountStoreDidFailToRequestAccessNotification =
    QStringLiteral("BROAuth2AccountStoreDidFailToRequestAccessNotification");

class BRSharingAccount {
public:
    QString identifier;
    QString accountType;
    // The token, or for user-name-and-password services "name:password". Never logged.
    QString accessToken;
    // The token endpoint's answer it came from. Only the members that name the account
    // ("username") outlive the run: after a restart this is a JSON object of those, or empty.
    QByteArray responseBody;

    bool isNull() const { return identifier.isEmpty(); }
    bool operator==(const BRSharingAccount& other) const { return identifier == other.identifier; }
};
Q_DECLARE_METATYPE(BRSharingAccount)

// What a service registers for a web sign-in of its type.
struct BROAuth2Configuration {
    QString clientIdentifier;
    QString clientSecret;
    QUrl authorizationURL;
    QUrl tokenURL;
    // Where the sign-in page sends the browser back ("brimlet:///oauth/token/<service>").
    QUrl redirectURL;
    QStringList scope;
    QString tokenType;
};

class BRAccountStore {
public:
    virtual ~BRAccountStore() = default;

    virtual void setConfiguration(const QString& accountType, const BROAuth2Configuration& configuration) = 0;
    // In the order they were added.
    virtual QList<BRSharingAccount> accountsWithAccountType(const QString& accountType) = 0;
    // Starts a web sign-in of the type: prepared receives the authorization URL to open (later, on
    // the main thread). Without a configuration the request fails at once (failure notification).
    virtual void requestAccessToAccountWithType(const QString& accountType,
                                                std::function<void(const QUrl& prepared)> prepared) = 0;
    // A redirect back from a sign-in page; taken only when it matches a pending request of a type
    // (the same redirect address and state). Answers whether it was taken.
    virtual bool handleRedirectURL(const QUrl& url) = 0;
    virtual void removeAccount(const BRSharingAccount& account) = 0;
    // The pending client of the type: stores a new account with the token and announces it.
    virtual BRSharingAccount addAccountWithAccessToken(const QString& accountType, const QString& token,
                                                       const QByteArray& responseBody = {}) = 0;

    // The application's store (the host installs it before it loads plug-ins), or null.
    static BRAccountStore* shared() {
        if (!QCoreApplication::instance())
            return nullptr;
        // Kept on the application object so that plug-ins, which link none of the application's
        // code, find the same store.
        return static_cast<BRAccountStore*>(
            QCoreApplication::instance()->property("brimletAccountStore").value<void*>());
    }
    static void setShared(BRAccountStore* store) {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->setProperty("brimletAccountStore",
                                                      QVariant::fromValue(static_cast<void*>(store)));
    }
};
