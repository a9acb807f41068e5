/*
 * Signs in to Readability with OAuth 1.0a and posts page addresses to its bookmark list. Sign-in
 * has two halves: customizedOAuthAuthorizeURL() fetches a request token and puts it into the
 * sign-in page's address, and handleRedirectURL() exchanges it for the access token and stores
 * that answer as an account. bookmark() reads the token pair back from the stored answer. All
 * three share the signer m_oauth, so each one sets or discards its token just before signing,
 * while m_requestTokenSecret carries the secret from the first half to the second.
 */
#include "BRReadabilitySharingService.h"

#include "BRAccountStore.h"
#include "ShareTargetsLogging.h"
#include "ShareTargetsSupport.h"

#include <QTimer>

using namespace sharetargets;

namespace {

const QString kToken = QStringLiteral("oauth_token");
const QString kTokenSecret = QStringLiteral("oauth_token_secret");
const QString kErrorDomain = QStringLiteral("ReadabilityErrorDomain");

// Read only while the service is constructed, as is consumerSecret(), so a changed setting takes
// effect with the next object.
QString consumerKey() {
    return setting(QStringLiteral("ReadabilityConsumerKey"), QStringLiteral("brimlet"));
}

QString consumerSecret() {
    return setting(QStringLiteral("ReadabilityConsumerSecret"),
                   QStringLiteral("Hk5sDq9wEr2tYu7iOp4aSz1xCv8bNm3L"));
}

// A result without a body is parsed as empty text, so callers find empty values instead of having
// to test the body first.
QHash<QString, QString> formOf(const HTTPResult& result) {
    return BROAuth1Signer::parseForm(QString::fromUtf8(result.body.value_or(QByteArray())));
}

// Four statuses get a text of their own, and 400 a suggestion as well. Another one, such as 401,
// carries just the domain and the number.
Error readabilityError(int status) {
    switch (status) {
    case 400:
        return Error(
            kErrorDomain, status, localized(QStringLiteral("The server could not understand your request.")),
            localized(QStringLiteral("Verify that request parameters (and content, if any) are valid.")));
    case 403:
        return Error(
            kErrorDomain, status,
            localized(QStringLiteral("The server understood your request and verified your credentials, "
                                     "but you are not allowed to perform the requested action.")));
    case 404:
        return Error(kErrorDomain, status,
                     localized(QStringLiteral("The resource that you requested does not exist.")));
    case 500:
        return Error(kErrorDomain, status, localized(QStringLiteral("An unknown error has occurred.")));
    default:
        return Error(kErrorDomain, status);
    }
}

} // namespace

BRReadabilitySharingService::BRReadabilitySharingService(QObject* parent)
    : BRReadingListSharingService(parent), m_oauth(consumerKey(), consumerSecret()) {
    // The account store may be absent. Nothing is registered then, and handleRedirectURL() tests
    // for the store again before it saves an account.
    if (BRAccountStore* store = BRAccountStore::shared()) {
        BROAuth2Configuration configuration;
        configuration.clientIdentifier = consumerKey();
        configuration.clientSecret = consumerSecret();
        configuration.authorizationURL = QUrl(baseURL() + QStringLiteral("/api/rest/v1/oauth/authorize/"));
        configuration.tokenURL = QUrl(baseURL() + QStringLiteral("/api/rest/v1/oauth/access_token/"));
        configuration.redirectURL = QUrl(oAuthRedirectURL());
        // The configuration is filed under name(), the same key under which accounts are added and
        // later looked up.
        store->setConfiguration(name(), configuration);
    }
}

QImage BRReadabilitySharingService::logo() const {
    return drawnLogo(QColor(0xa6, 0x33, 0x2a), LogoMark::Letter, QLatin1Char('R'));
}

QString BRReadabilitySharingService::menuTitle() const {
    return localized(QStringLiteral("Add to Readability"));
}

QString BRReadabilitySharingService::baseURL() const {
    return baseURLSetting(QStringLiteral("ReadabilityBaseURL"),
                          QStringLiteral("https://www.readability.com"));
}

void BRReadabilitySharingService::customizedOAuthAuthorizeURL(
    const QUrl& url, std::function<void(bool ok, const QUrl& url)> done) {
    // The request token is asked for with the client's credentials alone, so a token left in the
    // signer has to go before the parameters are built.
    m_oauth.discardTokenCredentials();
    BROAuth1Signer::Parameters parameters = m_oauth.protocolParameters();
    // Appended before signing, because OAuth 1.0a signs the callback along with the other
    // parameters.
    parameters.append({QStringLiteral("oauth_callback"), oAuthRedirectURL()});
    HVHTTPRequest request =
        m_oauth.signedRequest(baseURL() + QStringLiteral("/api/rest/v1/oauth/request_token/"), parameters);
    request.setTimeoutInterval(kRequestTimeout);
    send(this, request, [this, url, done](const HTTPResult& result) {
        const QHash<QString, QString> form = formOf(result);
        const QString token = form.value(kToken);
        m_oauth.setToken(token, form.value(kTokenSecret));
        // The redirect brings back the token but not its secret, so the secret waits here for
        // handleRedirectURL().
        m_requestTokenSecret = form.value(kTokenSecret);
        // A request that failed without a body ends here as well, and done still hears of it.
        if (token.isEmpty()) {
            qCWarning(lcShareTargets) << "Readability gave no request token; sign-in given up";
            done(false, {});
            return;
        }
        // The prepared query is replaced by the token alone.
        QUrl authorize = url;
        // The token is encoded first and then taken as it is: "a/b=" gives "oauth_token=a%2Fb%3D".
        authorize.setQuery(QStringLiteral("oauth_token=") +
                               QString::fromLatin1(BROAuth1Signer::percentEncode(token)),
                           QUrl::StrictMode);
        done(true, authorize);
    });
}

void BRReadabilitySharingService::handleRedirectURL(const QUrl& url) {
    // The query is handed over still encoded, so an encoded "&" inside a value does not split it.
    const QHash<QString, QString> query = BROAuth1Signer::parseForm(url.query(QUrl::FullyEncoded));
    // This exchange is signed with the request token and the secret kept from the first half, so
    // both must be set before protocolParameters() is called.
    m_oauth.setToken(query.value(kToken), m_requestTokenSecret);
    BROAuth1Signer::Parameters parameters = m_oauth.protocolParameters();
    parameters.append({QStringLiteral("oauth_verifier"), query.value(QStringLiteral("oauth_verifier"))});
    HVHTTPRequest request =
        m_oauth.signedRequest(baseURL() + QStringLiteral("/api/rest/v1/oauth/access_token/"), parameters);
    request.setTimeoutInterval(kRequestTimeout);
    // The request is already signed, so the signer and the kept secret can be emptied before the
    // answer arrives. The same redirect handled twice would find no secret the second time.
    m_oauth.discardTokenCredentials();
    m_requestTokenSecret.clear();
    send(this, request, [this](const HTTPResult& result) {
        const QHash<QString, QString> form = formOf(result);
        BRAccountStore* store = BRAccountStore::shared();
        // An answer without both halves of the token could never sign a bookmark.
        if (form.value(kToken).isEmpty() || form.value(kTokenSecret).isEmpty() || !store) {
            // The log gets the status but not the body, which may hold one half of a token pair.
            qCWarning(lcShareTargets)
                << "Readability's token answer holds no token, status" << result.response.statusCode();
            return;
        }
        // The secret store keeps only the token, so the token is the whole answer: it holds the
        // token secret the bookmarks are signed with.
        store->addAccountWithAccessToken(name(), QString::fromUtf8(*result.body), *result.body);
    });
}

void BRReadabilitySharingService::bookmark(const Item& item, BRSharingCompletionHandler completion) {
    // Accounts come oldest first, so last() below picks the one added most recently.
    const QList<BRSharingAccount> all = accounts();
    if (all.isEmpty()) {
        noAccount(completion);
        return;
    }
    const QUrl& url = item.url;
    // The account's access token is the whole form text saved at sign-in, so it is split again
    // here to get the token and its secret.
    const QHash<QString, QString> form = BROAuth1Signer::parseForm(all.last().accessToken);
    m_oauth.setToken(form.value(kToken), form.value(kTokenSecret));
    BROAuth1Signer::Parameters parameters = m_oauth.protocolParameters();
    parameters.append({QStringLiteral("url"), url.toString(QUrl::FullyEncoded)});
    HVHTTPRequest request =
        m_oauth.signedRequest(baseURL() + QStringLiteral("/api/rest/v1/bookmarks"), parameters);
    request.setTimeoutInterval(kRequestTimeout);
    // The signature is already in the request. Emptying the signer keeps this account's token out
    // of the next signing.
    m_oauth.discardTokenCredentials();
    send(this, request, [this, completion](const HTTPResult& result) {
        if (!completion)
            return;
        // The outcome reaches the host in the main queue's next turn, after the answer's own.
        QTimer::singleShot(0, this, [completion, result] {
            // Only 202 without an error counts as added. A result with an error reports that error
            // whatever its status, and a plain 404 goes through readabilityError() for its text.
            if (result.response.statusCode() == 202 && !result.error)
                completion(true, {}, localized(QStringLiteral("Added to Readability")), true);
            else if (result.error)
                completion(false, result.error, {}, false);
            else
                completion(false, readabilityError(result.response.statusCode()), {}, false);
        });
    });
}
