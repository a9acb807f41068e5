/*
 * Signs the user in to Pocket and adds pages to the reading list, using JSON POSTs. Sign-in takes
 * two requests: customizedOAuthAuthorizeURL() fetches a request token and puts it into the address
 * the user approves, then handleRedirectURL() trades that token for an access token and files the
 * account in the store. m_requestToken links the two steps, and bookmark() clears it once an add
 * call is answered. The user name is taken from the account's stored answer or, failing that, from
 * a map in the user defaults that is pruned whenever the accounts change.
 */
#include "BRPocketSharingService.h"

#include "NotificationCenter.h"
#include "ShareTargetsLogging.h"
#include "ShareTargetsSupport.h"
#include "UserDefaults.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace sharetargets;

namespace {

const QString kAccountNames = QStringLiteral("PocketAccountNames");

// Common form of the service's requests: a compact JSON body, with "X-Accept" asking for the
// answer in JSON as well.
HVHTTPRequest jsonRequest(const QString& url, const QJsonObject& body) {
    HVHTTPRequest request(Url(url), kRequestTimeout);
    request.setHTTPMethod("POST");
    request.setValue("application/json; charset=UTF-8", "Content-Type");
    request.setValue("application/json", "X-Accept");
    request.setHTTPBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
    return request;
}

// A missing or malformed body yields an empty object, so looking up a key gives an empty string
// instead of failing. Callers that must tell such a body from a genuine "{}" pass isObject.
QJsonObject jsonObject(const std::optional<QByteArray>& body, bool* isObject = nullptr) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body.value_or(QByteArray()), &error);
    if (isObject)
        *isObject = body && error.error == QJsonParseError::NoError && document.isObject();
    return document.object();
}

} // namespace

BRPocketSharingService::BRPocketSharingService(QObject* parent) : BRReadingListSharingService(parent) {
    // One thread makes the queue work through its jobs one after another; the sign-in steps and
    // the add calls all share it.
    m_queue.setMaxThreadCount(1);
    // Without a store there is nothing to configure, and the service is still constructed.
    if (BRAccountStore* store = BRAccountStore::shared()) {
        BROAuth2Configuration configuration;
        configuration.authorizationURL = QUrl(baseURL() + QStringLiteral("/auth/authorize"));
        configuration.tokenURL = QUrl(baseURL() + QStringLiteral("/v3/oauth/authorize"));
        // The same redirect address is sent with the request for a token, so both must keep coming
        // from oAuthRedirectURL().
        configuration.redirectURL = QUrl(oAuthRedirectURL());
        store->setConfiguration(name(), configuration);
    }
    // A signed-out account's name is forgotten.
    NotificationCenter::defaultCenter().addObserver(
        this, kAccountStoreAccountsDidChangeNotification,
        [this](const Notification&) { rememberAccountName({}, {}); });
}

QImage BRPocketSharingService::logo() const {
    return drawnLogo(QColor(0xd9, 0x41, 0x4f), LogoMark::Letter, QLatin1Char('P'));
}

QString BRPocketSharingService::menuTitle() const {
    return localized(QStringLiteral("Add to Pocket"));
}

QString BRPocketSharingService::baseURL() const {
    return baseURLSetting(QStringLiteral("PocketBaseURL"), QStringLiteral("https://getpocket.com"));
}

QString BRPocketSharingService::consumerKey() const {
    return setting(QStringLiteral("PocketConsumerKey"), QStringLiteral("48213-7fa91d3e5b06c2d84e1f9a73"));
}

// First step of the sign-in. The prepared address is of no use without a request token, so the
// token is fetched first and done is called from the answer, once on either path: with the
// completed address, or with false and an empty one.
void BRPocketSharingService::customizedOAuthAuthorizeURL(const QUrl& url,
                                                         std::function<void(bool ok, const QUrl& url)> done) {
    const QJsonObject body{{QStringLiteral("consumer_key"), consumerKey()},
                           {QStringLiteral("redirect_uri"), oAuthRedirectURL()}};
    send(
        this, jsonRequest(baseURL() + QStringLiteral("/v3/oauth/request"), body),
        [this, url, done](const HTTPResult& result) {
            // Without an answer body (no connection, or 401) the token of an earlier step stays.
            if (result.body)
                m_requestToken = jsonObject(result.body).value(QStringLiteral("code")).toString();
            // An answer that has a body but no "code" has just emptied the token, so it ends the
            // sign-in here even if an earlier step had left one.
            if (m_requestToken.isEmpty()) {
                qCWarning(lcShareTargets) << "Pocket gave no request token; sign-in given up";
                done(false, {});
                return;
            }
            // The prepared address carries a query already; the token joins it, escaped.
            const QString prepared = url.toString(QUrl::FullyEncoded);
            // An address ending in "?a=1" continues with "&request_token=...", one without a query
            // with "?request_token=...".
            const QString separator = url.hasQuery() ? QStringLiteral("&") : QStringLiteral("?");
            done(true, QUrl(prepared + separator + QStringLiteral("request_token=") +
                            QString::fromLatin1(QUrl::toPercentEncoding(m_requestToken))));
        },
        &m_queue);
}

// Second step, run when the browser returns. The redirect address itself is not read: what counts
// is the request token kept from the first step, and without one the call does nothing.
void BRPocketSharingService::handleRedirectURL(const QUrl&) {
    if (m_requestToken.isEmpty())
        return;
    // The request token is sent back under the name "code", the same name it arrived under.
    const QJsonObject body{{QStringLiteral("consumer_key"), consumerKey()},
                           {QStringLiteral("code"), m_requestToken}};
    send(
        this, jsonRequest(baseURL() + QStringLiteral("/v3/oauth/authorize"), body),
        [this](const HTTPResult& result) {
            if (!result.body)
                return; // the sign-in stays pending
            const QString token = jsonObject(result.body).value(QStringLiteral("access_token")).toString();
            BRAccountStore* store = BRAccountStore::shared();
            // An answer without a token would make an account that can never share.
            if (token.isEmpty() || !store) {
                qCWarning(lcShareTargets)
                    << "Pocket's token answer holds no access token, status" << result.response.statusCode();
                return;
            }
            const QString userName = jsonObject(result.body).value(QStringLiteral("username")).toString();
            // The account has to be added first, because the name is filed under the identifier of
            // the account the store returns. The whole answer is handed to the store along with
            // the token.
            rememberAccountName(store->addAccountWithAccessToken(name(), token, *result.body), userName);
        },
        &m_queue);
}

// Prefers the "username" in the answer stored with the account and falls back to the remembered
// map when that answer has none. The result is empty without an account or an access token.
QString BRPocketSharingService::accountName() const {
    const QList<BRSharingAccount> all = accounts();
    if (all.isEmpty() || all.first().accessToken.isEmpty())
        return {};
    const QString answered = QJsonDocument::fromJson(all.first().responseBody)
                                 .object()
                                 .value(QStringLiteral("username"))
                                 .toString();
    if (!answered.isEmpty())
        return answered;
    return UserDefaults::standardUserDefaults()
        .dictionaryForKey(kAccountNames)
        .value(all.first().identifier)
        .toString();
}

// Rebuilds the map from the accounts that still exist, then adds the given name. Called with a
// null account and an empty name, it merely prunes: with names for accounts a and b and only b
// left in the store, the entry of a is dropped.
void BRPocketSharingService::rememberAccountName(const BRSharingAccount& account, const QString& userName) {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const QVariantMap known = defaults.dictionaryForKey(kAccountNames);
    QVariantMap names;
    for (const BRSharingAccount& kept : accounts())
        if (known.contains(kept.identifier))
            names.insert(kept.identifier, known.value(kept.identifier));
    // Added after the copy, so a fresh name replaces the one remembered for the same identifier.
    if (!account.isNull() && !userName.isEmpty())
        names.insert(account.identifier, userName);
    // Writes only when something changed, which spares the defaults a write on each account
    // notification. An empty map is passed on as an invalid QVariant, not as an empty dictionary.
    if (names != known)
        defaults.setObject(kAccountNames, names.isEmpty() ? QVariant() : QVariant(names));
}

// Sends the page with the access token and reports through the completion handler. With no account
// it hands the handler to noAccount and sends nothing.
void BRPocketSharingService::bookmark(const Item& item, BRSharingCompletionHandler completion) {
    const QList<BRSharingAccount> all = accounts();
    if (all.isEmpty()) {
        noAccount(completion);
        return;
    }
    const QUrl& url = item.url;
    const QString& title = item.title;
    QJsonObject body{{QStringLiteral("consumer_key"), consumerKey()},
                     {QStringLiteral("access_token"), all.last().accessToken}};
    // Address and title are optional in the body: an empty one is left out instead of being sent
    // as a blank string.
    if (!url.isEmpty())
        body.insert(QStringLiteral("url"), url.toString(QUrl::FullyEncoded));
    if (!title.isEmpty())
        body.insert(QStringLiteral("title"), title);
    send(
        this, jsonRequest(baseURL() + QStringLiteral("/v3/add"), body),
        [this, completion](const HTTPResult& result) {
            // Runs for any answer, failed ones included, and before the check for a handler. From
            // then on handleRedirectURL() ignores a redirect until a new sign-in has fetched
            // another request token.
            m_requestToken.clear();
            if (!completion)
                return;
            bool isObject = false;
            jsonObject(result.body, &isObject);
            // Success needs both status 200 and a body that is a JSON object; a 200 with an HTML
            // page falls through to the failures below.
            if (isObject && result.response.statusCode() == 200) {
                completion(true, {}, localized(QStringLiteral("Added to Pocket")), true);
            } else if (result.error) {
                // A revoked token arrives as the URL-loading error -1013: the host signs out and retries.
                completion(false, result.error, {}, false);
            } else {
                // The service describes its failures in headers. A missing or non-numeric code
                // becomes 0, and surrounding blanks are removed, so " 12 " reads as 12. The
                // description is set only when the service sent a text.
                const QByteArray code = result.response.valueForHTTPHeaderField("X-Error-Code");
                Error error(QStringLiteral("PocketErrorDomain"), code.trimmed().toLongLong());
                const QByteArray text = result.response.valueForHTTPHeaderField("X-Error");
                if (!text.isEmpty())
                    error.setLocalizedDescription(QString::fromUtf8(text));
                error.setRecoverySuggestion(QString(""));
                completion(false, error, {}, false);
            }
        },
        &m_queue);
}
