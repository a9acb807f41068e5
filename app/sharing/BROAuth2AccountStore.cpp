/*
 * Keeps the sharing accounts of each type in memory, backed by identifiers in the user defaults
 * and tokens in the secret store, and runs the web sign-in that creates them. A sign-in goes from
 * requestAccessToAccountWithType(), which notes a state, through handleRedirectURL(), which
 * matches that state and uses it up, to exchangeCode(), whose token ends in
 * addAccountWithAccessToken(). Failures after the match go through fail(), which announces them.
 * Code that changes a type's list has to call loadAccounts() first, because the mere presence of
 * an entry in m_accounts marks the type as read.
 */
#include "BROAuth2AccountStore.h"

#include "NotificationCenter.h"
#include "SecretStore.h"
#include "SharingLogging.h"
#include "UserDefaults.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrlQuery>
#include <QUuid>

namespace {

// Account type -> identifiers of its accounts, in the order they were added.
const QString kIndexKey = QStringLiteral("SharingAccounts");
// Identifier -> what of a token answer outlives the run: its members that name the account, never
// a token or a secret.
const QString kKeptAnswersKey = QStringLiteral("SharingAccountAnswers");
const QStringList kKeptAnswerMembers{QStringLiteral("username")};

// The members of a JSON token answer that may be kept in the settings; empty when none.
QByteArray keptPartOfAnswer(const QByteArray& responseBody) {
    // An answer that is not a JSON object reads as an empty one and so keeps nothing.
    // {"access_token":"x","username":"ann"} becomes {"username":"ann"}, and running that through
    // again gives the same text, so restored accounts can be saved repeatedly without loss.
    const QJsonObject answer = QJsonDocument::fromJson(responseBody).object();
    QJsonObject kept;
    for (const QString& member : kKeptAnswerMembers)
        if (const QJsonValue value = answer.value(member); value.isString())
            kept.insert(member, value);
    return kept.isEmpty() ? QByteArray() : QJsonDocument(kept).toJson(QJsonDocument::Compact);
}
// In bytes (1 MiB). It bounds both the download and the amount read from the finished reply.
constexpr qint64 kMaximumTokenAnswer = 1024 * 1024;
constexpr int kTokenTimeoutMs = 30000;

// Together with the account identifier this names a token in the secret store. Reading, writing
// and deleting must build the same string; a changed text would leave the tokens already stored
// out of reach.
QString secretService(const QString& accountType) {
    return QStringLiteral("Brimlet sharing account: %1").arg(accountType);
}

// 24 random bytes from the system generator, filled as six 32-bit words, give 32 characters. The
// URL alphabet uses '-' and '_' in place of '+' and '/', so the state comes back from a query
// unchanged and can be compared as plain text.
QString newState() {
    QByteArray bytes(24, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Host names other than "localhost" are not looked up: setAddress() takes only literal addresses,
// so a name that merely resolves to this machine answers false.
bool isLoopback(const QUrl& url) {
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

} // namespace

// Redirects of the token endpoint are not followed, so the form with the client secret is not sent
// on to another address. A 302 answer then counts as a failed sign-in, since exchangeCode()
// accepts status 200 only.
BROAuth2AccountStore::BROAuth2AccountStore(std::shared_ptr<SecretStore> secrets, QObject* parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)),
      m_secrets(secrets ? std::move(secrets) : SecretStore::inMemory()) {
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

// The shared pointer is cleared only while it still names this store, so that a store installed
// later stays in place.
BROAuth2AccountStore::~BROAuth2AccountStore() {
    if (BRAccountStore::shared() == this)
        BRAccountStore::setShared(nullptr);
}

// A second registration of a type replaces the first. The redirect and the exchange look the
// configuration up again, so a replacement also applies to a sign-in already under way.
void BROAuth2AccountStore::setConfiguration(const QString& accountType,
                                            const BROAuth2Configuration& configuration) {
    m_configurations.insert(accountType, configuration);
}

// Reads a type from the settings and the secret store once; later calls return at once.
void BROAuth2AccountStore::loadAccounts(const QString& accountType) {
    if (m_accounts.contains(accountType))
        return;
    // The entry is created before anything is read, so a type without stored accounts is
    // remembered as read too.
    QList<BRSharingAccount>& accounts = m_accounts[accountType];
    const QStringList identifiers =
        UserDefaults::standardUserDefaults().dictionaryForKey(kIndexKey).value(accountType).toStringList();
    for (const QString& identifier : identifiers) {
        Error error;
        const std::optional<QString> token =
            m_secrets->password(identifier, secretService(accountType), &error);
        if (!token) {
            // A token the secret store lost (or cannot give now) is no account.
            if (error)
                qCWarning(lcSharing).noquote() << QStringLiteral("could not read the %1 account: %2")
                                                      .arg(accountType, error.localizedDescription());
            continue;
        }
        // Without a kept answer this is empty, and the account is listed all the same.
        const QByteArray kept = UserDefaults::standardUserDefaults()
                                    .dictionaryForKey(kKeptAnswersKey)
                                    .value(identifier)
                                    .toString()
                                    .toUtf8();
        accounts << BRSharingAccount{identifier, accountType, *token, kept};
    }
}

// Writes the index and the kept answers from the accounts in memory. It starts from the stored
// maps because m_accounts holds only the types read so far: building the index from memory alone
// would drop the accounts of the types nobody has asked for yet.
void BROAuth2AccountStore::saveIndex() {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    QVariantMap index = defaults.dictionaryForKey(kIndexKey);
    QVariantMap answers = defaults.dictionaryForKey(kKeptAnswersKey);
    for (auto it = m_accounts.cbegin(); it != m_accounts.cend(); ++it) {
        QStringList identifiers;
        for (const BRSharingAccount& account : it.value()) {
            // Without a stored token the identifier would be useless after a restart, so it is not
            // listed.
            if (m_sessionOnly.contains(account.identifier))
                continue;
            identifiers << account.identifier;
            if (const QByteArray kept = keptPartOfAnswer(account.responseBody); !kept.isEmpty())
                answers.insert(account.identifier, QString::fromUtf8(kept));
        }
        if (identifiers.isEmpty())
            index.remove(it.key());
        else
            index.insert(it.key(), identifiers);
    }
    // Answers of accounts that went, go with them.
    QSet<QString> listed;
    // The whole index is walked, including types not read yet, so their answers survive the sweep
    // below. With "a1" and "a2" stored and "a1" just removed, the index lists only "a2" and the
    // answer of "a1" is erased.
    for (const QVariant& identifiers : std::as_const(index))
        for (const QString& identifier : identifiers.toStringList())
            listed.insert(identifier);
    for (auto it = answers.begin(); it != answers.end();)
        it = listed.contains(it.key()) ? std::next(it) : answers.erase(it);
    defaults.setObject(kIndexKey, index.isEmpty() ? QVariant() : QVariant(index));
    defaults.setObject(kKeptAnswersKey, answers.isEmpty() ? QVariant() : QVariant(answers));
}

// The caller gets a copy of the list; changing it does not change the store.
QList<BRSharingAccount> BROAuth2AccountStore::accountsWithAccountType(const QString& accountType) {
    loadAccounts(accountType);
    return m_accounts.value(accountType);
}

void BROAuth2AccountStore::requestAccessToAccountWithType(
    const QString& accountType, std::function<void(const QUrl& prepared)> prepared) {
    const auto configuration = m_configurations.constFind(accountType);
    // The failure is queued instead of posted here, so the caller has returned from this call
    // before the notification arrives.
    if (configuration == m_configurations.cend() || !configuration->authorizationURL.isValid()) {
        QPointer<BROAuth2AccountStore> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, accountType] {
                if (self)
                    self->fail(accountType,
                               Error(kBrimletErrorDomain, 0,
                                     QStringLiteral("No sign-in is configured for %1.").arg(accountType)));
            },
            Qt::QueuedConnection);
        return;
    }
    const QString state = newState();
    // One sign-in can wait per type. A second request overwrites the state of the first, and a
    // redirect from the earlier page then no longer matches.
    m_pendingStates.insert(accountType, state);
    QUrl url = configuration->authorizationURL;
    // Starting from the address's own query keeps parameters the service registered with it.
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("client_id"), configuration->clientIdentifier);
    // exchangeCode() sends the same redirect address again; OAuth 2 requires the two to be
    // identical.
    query.addQueryItem(QStringLiteral("redirect_uri"), configuration->redirectURL.toString());
    // The scopes travel as one value separated by spaces: "read" and "write" become "read write".
    if (!configuration->scope.isEmpty())
        query.addQueryItem(QStringLiteral("scope"), configuration->scope.join(QLatin1Char(' ')));
    query.addQueryItem(QStringLiteral("state"), state);
    url.setQuery(query);
    // Handed over later, like an answer, so that the caller has set up before the window opens.
    QMetaObject::invokeMethod(
        this, [prepared = std::move(prepared), url] { prepared(url); }, Qt::QueuedConnection);
}

bool BROAuth2AccountStore::isSameRedirect(const QUrl& incoming, const QUrl& registered) {
    return incoming.scheme() == registered.scheme() &&
           incoming.host().compare(registered.host(), Qt::CaseInsensitive) == 0 &&
           incoming.path() == registered.path();
}

bool BROAuth2AccountStore::handleRedirectURL(const QUrl& url) {
    for (auto it = m_pendingStates.cbegin(); it != m_pendingStates.cend(); ++it) {
        // A copy, because the key in the map goes away when the pending state is removed below.
        const QString accountType = it.key();
        if (!isSameRedirect(url, m_configurations.value(accountType).redirectURL))
            continue;
        const QUrlQuery query(url);
        // A wrong state leaves the pending sign-in as it is, so the genuine redirect can still
        // arrive afterwards.
        if (query.queryItemValue(QStringLiteral("state")) != it.value()) {
            qCWarning(lcSharing).noquote()
                << QStringLiteral("sign-in redirect for %1 ignored: its state does not match")
                       .arg(accountType);
            return false;
        }
        // The state is used up before the outcome is looked at, so the same redirect delivered
        // twice starts one exchange only. The removal also invalidates the iterator, which is why
        // each path below returns without going round the loop again.
        m_pendingStates.remove(accountType);
        // A refusal still answers true: the redirect belonged to this sign-in, even though no
        // account comes of it.
        if (query.hasQueryItem(QStringLiteral("error"))) {
            fail(accountType, Error(kBrimletErrorDomain, 0,
                                    QStringLiteral("The sign-in was refused (%1).")
                                        .arg(query.queryItemValue(QStringLiteral("error")))));
            return true;
        }
        // Full decoding turns an escape such as %2F back into '/', so the form below starts from
        // the plain code.
        const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
        if (code.isEmpty()) {
            fail(accountType, Error(kBrimletErrorDomain, 0, QStringLiteral("The sign-in gave no code.")));
            return true;
        }
        exchangeCode(accountType, code);
        return true;
    }
    qCInfo(lcSharing).noquote() << QStringLiteral("sign-in redirect ignored: no sign-in waits for it");
    return false;
}

// Trades the code for a token. It returns as soon as the request is posted; the result comes later
// as a new account or a failure notification.
void BROAuth2AccountStore::exchangeCode(const QString& accountType, const QString& code) {
    const BROAuth2Configuration configuration = m_configurations.value(accountType);
    const QUrl tokenURL = configuration.tokenURL;
    // The client secret and the code go only to an https token endpoint (loopback for tests).
    if (!(tokenURL.scheme() == QLatin1String("https") ||
          (tokenURL.scheme() == QLatin1String("http") && isLoopback(tokenURL)))) {
        fail(accountType, Error(kBrimletErrorDomain, 0, QStringLiteral("The token address is not secure.")));
        return;
    }
    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    form.addQueryItem(QStringLiteral("code"), code);
    form.addQueryItem(QStringLiteral("redirect_uri"), configuration.redirectURL.toString());
    form.addQueryItem(QStringLiteral("client_id"), configuration.clientIdentifier);
    form.addQueryItem(QStringLiteral("client_secret"), configuration.clientSecret);
    QNetworkRequest request(tokenURL);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    // A connection on which nothing moves for 30 seconds is aborted, which also ends in the
    // finished handler.
    request.setTransferTimeout(kTokenTimeoutMs);
    QNetworkReply* reply = m_network->post(request, form.toString(QUrl::FullyEncoded).toUtf8());
    // abort() makes the reply finish with an error, so an oversized answer takes the failure
    // branch below.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaximumTokenAnswer)
            reply->abort();
    });
    // With the store as context the handler is not called once the store is gone.
    connect(reply, &QNetworkReply::finished, this, [this, reply, accountType] {
        reply->deleteLater();
        const QByteArray body = reply->read(kMaximumTokenAnswer);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QJsonObject answer = QJsonDocument::fromJson(body).object();
        const QString token = answer.value(QStringLiteral("access_token")).toString();
        // All three must hold, since a 200 answer may still carry no token or no JSON at all.
        // Without any HTTP answer, as after a timeout, the status is 0 and the error code becomes
        // -1.
        if (reply->error() != QNetworkReply::NoError || status != 200 || token.isEmpty()) {
            fail(accountType,
                 Error(kURLErrorDomain, status ? status : -1,
                       QStringLiteral("The sign-in could not be completed (status %1).").arg(status)));
            return;
        }
        // The account carries the full answer for this run; saveIndex() writes only the kept
        // members of it.
        addAccountWithAccessToken(accountType, token, body);
    });
}

// The pending state goes before the notification, so an observer that starts a new sign-in in
// response does not have its fresh state removed here.
void BROAuth2AccountStore::fail(const QString& accountType, const Error& error) {
    m_pendingStates.remove(accountType);
    NotificationCenter::defaultCenter().post(kAccountStoreDidFailToRequestAccessNotification, this,
                                             {{QStringLiteral("error"), QVariant::fromValue(error)},
                                              {QStringLiteral("accountType"), accountType}});
}

// Accounts compare by identifier alone, so an older copy with other contents still removes the
// right one. An account that is not in the list changes nothing and announces nothing.
void BROAuth2AccountStore::removeAccount(const BRSharingAccount& account) {
    loadAccounts(account.accountType);
    QList<BRSharingAccount>& accounts = m_accounts[account.accountType];
    if (!accounts.removeOne(account))
        return;
    Error error;
    // A token that cannot be deleted is only logged; the account leaves the list either way.
    if (!m_secrets->deletePassword(account.identifier, secretService(account.accountType), &error))
        qCWarning(lcSharing).noquote() << QStringLiteral("could not remove the %1 account's token: %2")
                                              .arg(account.accountType, error.localizedDescription());
    saveIndex();
    NotificationCenter::defaultCenter().post(kAccountStoreAccountsDidChangeNotification, this, {});
}

BRSharingAccount BROAuth2AccountStore::addAccountWithAccessToken(const QString& accountType,
                                                                 const QString& token,
                                                                 const QByteArray& responseBody) {
    // Has to come before the append below. Appending first would create the type's entry, the
    // stored accounts would then count as read, and saveIndex() would overwrite their identifiers
    // with the new one alone.
    loadAccounts(accountType);
    // Each call makes a new identifier, so adding the same token twice gives two accounts.
    BRSharingAccount account{QUuid::createUuid().toString(QUuid::WithoutBraces), accountType, token,
                             responseBody};
    Error error;
    if (!m_secrets->setPassword(account.identifier, secretService(accountType), token, &error))
        // Never written anywhere else: the account lasts for this run only.
        qCWarning(lcSharing).noquote() << QStringLiteral("the %1 account is kept for this session only: %2")
                                              .arg(accountType, error.localizedDescription());
    // Must be marked before saveIndex(), which leaves marked accounts out of the index.
    if (error)
        m_sessionOnly.insert(account.identifier);
    m_accounts[accountType] << account;
    saveIndex();
    NotificationCenter::defaultCenter().post(kAccountStoreAccountsDidChangeNotification, this,
                                             {{QStringLiteral("account"), QVariant::fromValue(account)}});
    return account;
}
