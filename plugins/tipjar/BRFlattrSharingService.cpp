/*
 * Turns the payment URL of a feed or an episode into Flattr API calls. The menu path (shareFeed,
 * shareEpisode) and the event path (eventHook, once canHandleEventHook agrees) both end in
 * shareURL, which recognises a thing page or an auto-submit URL, or else requests the address to
 * see whether it redirects to one. Recognised targets go to post, which signs the call with an
 * account's token. The constructor registers the sign-in configuration and the first settings; the
 * event check and the preferences view then share those settings through the user defaults.
 */
#include "BRFlattrSharingService.h"

#include "BRAccountStore.h"
#include "Logger.h"
#include "ShareTargetsSupport.h"
#include "UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QRegularExpression>

using namespace sharetargets;

namespace {

const QString kPaymentURL = QStringLiteral("paymentURL");
// This and the following names are keys of the user defaults, whereas kPaymentURL is a key of the
// sharing objects.
const QString kEnableAutoFlattr = QStringLiteral("Flattr_EnableAutoFlattr");
const QString kAutoFlattrType = QStringLiteral("Flattr_AutoFlattrType");
const QString kEnableTriggerOverSync = QStringLiteral("Flattr_EnableTriggerOverSync");
const QString kUsername = QStringLiteral("Flattr_Username");

// Read from the settings on each call, so a changed base counts at once when URLs are matched; the
// sign-in URLs are built from it only in the constructor.
QUrl webBase() {
    return QUrl(baseURLSetting(QStringLiteral("FlattrWebBaseURL"), QStringLiteral("https://flattr.com")));
}

QString apiBase() {
    return baseURLSetting(QStringLiteral("FlattrAPIBaseURL"), QStringLiteral("https://api.flattr.com"));
}

// A payment target is taken only on the web site itself: same host and port. Feeds name thing pages
// with "http://" as often as with "https://", and either names the same thing.
bool isOnWebSite(const QUrl& url) {
    const QUrl base = webBase();
    // port(-1) gives -1 for a URL that names no port, so the "http" and "https" forms of a page
    // both match a base without one. A base that names port 8080 matches only URLs that name 8080
    // as well.
    return url.isValid() && isWebURL(url) && url.host().toLower() == base.host().toLower() &&
           url.port(-1) == base.port(-1);
}

QList<BRSharingAccount> accounts() {
    return accountsOfType(QStringLiteral("Flattr"));
}

// The base has no trailing slash, so path must begin with "/".
HVHTTPRequest apiRequest(const QString& path, const QByteArray& method, const BRSharingAccount& account) {
    HVHTTPRequest request(Url(apiBase() + path), kRequestTimeout);
    request.setHTTPMethod(method);
    request.setValue("Bearer " + account.accessToken.toUtf8(), "Authorization");
    return request;
}

} // namespace

BRFlattrSharingService::BRFlattrSharingService(QObject* parent)
    : QObject(parent), m_logger(std::make_unique<Logger>(QStringLiteral("FlattrPlugin.log"))) {
    // Without an account store only the sign-in configuration is left out; the settings below are
    // still prepared.
    if (BRAccountStore* store = BRAccountStore::shared()) {
        const QUrl web = webBase();
        BROAuth2Configuration configuration;
        configuration.clientIdentifier =
            setting(QStringLiteral("FlattrClientID"), QStringLiteral("Tb6yGh1jUk8iLo3pMn0qRe5wSx2cVd9f"));
        configuration.clientSecret =
            setting(QStringLiteral("FlattrClientSecret"),
                    QStringLiteral("a3Fj8Kl2Qw9Er4Ty7Ui1Op6As5Df0Gh3Jk8Lz2Xc7Vb4Nm9Qa1Ws6Ed5Rf0Tg3Yh"));
        configuration.authorizationURL =
            QUrl(web.toString() + QStringLiteral("/oauth/authorize?scope=flattr"));
        configuration.tokenURL = QUrl(web.toString() + QStringLiteral("/oauth/token"));
        configuration.redirectURL = QUrl(QStringLiteral("brimlet:///oauth/token/flattr"));
        // Within the constructor name() resolves to this class's own, "Flattr", which is also the
        // account type that accounts() asks for; the two must stay equal for signed-in accounts to
        // be found.
        store->setConfiguration(name(), configuration);
    }
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const QVariantMap initial{
        {kEnableAutoFlattr, true}, {kAutoFlattrType, 0}, {kEnableTriggerOverSync, true}};
    // Only missing values are written, so a choice the user made earlier survives the next start.
    for (auto it = initial.begin(); it != initial.end(); ++it)
        if (!defaults.hasUserValue(it.key()))
            defaults.setObject(it.key(), it.value());
    log(QStringLiteral("Flattr plugin initialized"));
}

BRFlattrSharingService::~BRFlattrSharingService() {
    // The view is created without a parent. If its host has already deleted it, the QPointer is
    // null and the delete does nothing.
    delete m_preferencesView.data();
}

void BRFlattrSharingService::log(const QString& line, bool error) {
    m_logger->log(error ? Logger::Error : Logger::Debug, "BRFlattrSharingService", __LINE__, line);
}

QImage BRFlattrSharingService::logo() const {
    return drawnLogo(QColor(0x6b, 0xa5, 0x39), LogoMark::Letter, QLatin1Char('F'));
}

QString BRFlattrSharingService::menuTitle() const {
    return localized(QStringLiteral("Flattr this"));
}

// Reads the name that accountHasBeenAuthorized stored, so no request is needed here.
QString BRFlattrSharingService::accountName() const {
    return UserDefaults::standardUserDefaults().stringForKey(kUsername);
}

void BRFlattrSharingService::accountHasBeenAuthorized(const BRSharingAccount& account) {
    send(this, apiRequest(QStringLiteral("/rest/v2/user"), "GET", account), [](const HTTPResult& result) {
        // An absent or unreadable body becomes an empty object, whose "username" is not a string;
        // the name stored before then stays as it was.
        const QJsonValue username = QJsonDocument::fromJson(result.body.value_or(QByteArray()))
                                        .object()
                                        .value(QStringLiteral("username"));
        if (username.isString())
            UserDefaults::standardUserDefaults().setString(kUsername, username.toString());
    });
}

// Tests only that the key is present; whether its value leads to a Flattr target is found out in
// shareURL.
bool BRFlattrSharingService::canShareFeed(const BRSharingObject& feed) {
    return feed.contains(kPaymentURL);
}

bool BRFlattrSharingService::canShareEpisode(const BRSharingObject& episode) {
    return episode.contains(kPaymentURL);
}

void BRFlattrSharingService::shareFeed(const BRSharingObject& feed, const BRSharingHostInfo&,
                                       BRSharingCompletionHandler completion) {
    shareURL(urlValue(feed, kPaymentURL), std::move(completion));
}

void BRFlattrSharingService::shareEpisode(const BRSharingObject& episode, const BRSharingHostInfo&,
                                          BRSharingCompletionHandler completion) {
    shareURL(urlValue(episode, kPaymentURL), std::move(completion));
}

// Each condition must hold, and the first that fails is logged and ends the check. The order
// decides only which reason appears in the log.
bool BRFlattrSharingService::canHandleEventHook(qint64 event, const BRSharingObject& episode) {
    const UserDefaults& defaults = UserDefaults::standardUserDefaults();
    const qint64 code = sharingEventCode(event);
    if (!defaults.boolForKey(kEnableAutoFlattr)) {
        log(QStringLiteral("don't auto-flattr: auto-flattr not enabled"));
        return false;
    }
    if (sharingEventIsFromSync(event) && !defaults.boolForKey(kEnableTriggerOverSync)) {
        log(QStringLiteral("don't auto-flattr: sync trigger not enabled"));
        return false;
    }
    if (accounts().isEmpty()) {
        log(QStringLiteral("don't auto-flattr: user not signed in"));
        return false;
    }
    // The setting holds one event code from 0 to 2, so exactly one kind of event pays: with the
    // setting at 1, code 1 passes while 0 and 2 are refused.
    if (code < 0 || code > 2 || code != defaults.integerForKey(kAutoFlattrType)) {
        log(QStringLiteral("don't auto-flattr: event (%1) is disabled").arg(code));
        return false;
    }
    if (!episode.contains(kPaymentURL)) {
        log(QStringLiteral("don't auto-flattr: no target for episode configure in feed"));
        return false;
    }
    log(QStringLiteral("confirm auto-flattr event (%1)").arg(code));
    return true;
}

void BRFlattrSharingService::eventHook(qint64 event, const BRSharingObject& episode, const BRSharingHostInfo&,
                                       BRSharingCompletionHandler completion) {
    // The conditions are tested here again, so a payment depends on the settings and accounts at
    // this moment and not on an earlier answer to the caller.
    if (canHandleEventHook(event, episode))
        shareURL(urlValue(episode, kPaymentURL), std::move(completion));
}

QString BRFlattrSharingService::thingIdentifier(const QUrl& url) {
    if (!isOnWebSite(url))
        return {};
    // The path is split while still encoded, so an escaped slash cannot create an extra part.
    // "/thing/abc12/some-title" gives "thing", "abc12" and "some-title", and the result is
    // "abc12"; a doubled slash makes no difference, as empty parts are skipped.
    const QStringList parts = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z0-9_-]+$"));
    // The identifier is inserted into an API path by shareURL, so it may hold nothing but letters,
    // digits, "_" and "-"; a "%" left from an escape makes it fail.
    if (parts.size() < 2 || parts[0] != QLatin1String("thing") || !identifier.match(parts[1]).hasMatch())
        return {};
    return parts[1];
}

bool BRFlattrSharingService::isAutoSubmitURL(const QUrl& url) {
    // path() leaves out the query, so the parameters of the URL play no part in the test.
    return isOnWebSite(url) && url.path().startsWith(QLatin1String("/submit/auto"));
}

// Tries the cases from cheapest to dearest: a thing page and an auto-submit URL are recognised
// from the text alone, and only another web address costs an extra request.
void BRFlattrSharingService::shareURL(const QUrl& url, BRSharingCompletionHandler completion) {
    // Adapts the result of post to the host's handler, adding the success text. The handler may be
    // empty, in which case the outcome is only logged.
    auto finish = [this, completion](bool ok, const Error& error) {
        log(QStringLiteral("flattr completed: %1").arg(ok ? 1 : 0));
        if (!completion)
            return;
        if (ok)
            completion(true, {}, localized(QStringLiteral("Has been Flattered")), true);
        else
            completion(false, error, {}, true);
    };
    if (const QString thing = thingIdentifier(url); !thing.isEmpty()) {
        log(QStringLiteral("flattr thing: %1").arg(thing));
        post(QStringLiteral("/rest/v2/things/%1/flattr").arg(thing), {}, finish);
        return;
    }
    if (isAutoSubmitURL(url)) {
        log(QStringLiteral("flattr auto-submit url: %1").arg(url.toString(QUrl::FullyEncoded)));
        const QByteArray body =
            QJsonDocument(QJsonObject{{QStringLiteral("url"), url.toString(QUrl::FullyEncoded)}})
                .toJson(QJsonDocument::Compact);
        post(QStringLiteral("/rest/v2/flattr"), body, finish);
        return;
    }
    auto notFound = [this, completion] {
        log(QStringLiteral("flattr completed unsuccessfully"));
        if (completion)
            completion(false, {}, localized(QStringLiteral("Can not find Flattr target URL.")), false);
    };
    // A missing "paymentURL" arrives as an empty URL and ends here, before any request is sent.
    if (!isWebURL(url)) {
        notFound();
        return;
    }
    log(QStringLiteral("check if url redirects to flattr auto-submit url: %1")
            .arg(url.toString(QUrl::FullyEncoded)));
    HVHTTPRequest request(Url(url), 10);
    QPointer<BRFlattrSharingService> self(this);
    // The answer's body and status are not looked at; only where the redirects led counts.
    send(this, request, [self, completion, notFound](const HTTPResult& result) {
        // When redirects of both kinds occurred, the temporary one wins. Without any redirect the
        // address is empty, matches nothing and leads to notFound.
        const Url reached =
            result.temporaryRedirectURL.isEmpty() ? result.permanentRedirectURL : result.temporaryRedirectURL;
        // The second call cannot start another probe: the address has just passed isAutoSubmitURL,
        // so shareURL posts it at once.
        if (self && isAutoSubmitURL(reached.toQUrl()))
            self->shareURL(reached.toQUrl(), completion);
        else
            notFound();
    });
}

void BRFlattrSharingService::post(const QString& path, const QByteArray& body,
                                  std::function<void(bool ok, const Error& error)> completion) {
    const QList<BRSharingAccount> all = accounts();
    // Without an account the completion runs before post returns and gets an empty error; in the
    // other cases it runs later, from the callback of send.
    if (all.isEmpty()) {
        completion(false, {});
        return;
    }
    // The accounts come oldest first, so the last one is the most recent sign-in.
    HVHTTPRequest request = apiRequest(path, "POST", all.last());
    // The call for a thing names its target in the path and has no body, so it needs no content
    // type either.
    if (!body.isEmpty()) {
        request.setValue("application/json", "Content-Type");
        request.setHTTPBody(body);
    }
    log(QStringLiteral("send request: POST %1").arg(path));
    send(this, request, [this, completion](const HTTPResult& result) {
        QJsonParseError parseError;
        const QJsonDocument answer = QJsonDocument::fromJson(result.body.value_or(QByteArray()), &parseError);
        // The body is tested first because an absent one was replaced by empty bytes for the
        // parser. Success takes both a JSON object and status 200.
        const bool isObject =
            result.body && parseError.error == QJsonParseError::NoError && answer.isObject();
        if (isObject && result.response.statusCode() == 200) {
            completion(true, {});
        } else if (result.error) {
            log(QStringLiteral("request failed with error: %1").arg(result.error.code()), true);
            completion(false, result.error);
        } else {
            // The server answered, but not with success, so its status becomes the error code: a
            // 403 with an "error" text gives code 403 and that text as the description. If the
            // answer is no JSON object, object is empty and the code is all that is reported.
            Error error(QStringLiteral("FlattrErrorDomain"), result.response.statusCode());
            const QJsonObject object = answer.object();
            if (object.contains(QStringLiteral("error")))
                error.setLocalizedDescription(localized(object.value(QStringLiteral("error")).toString()));
            if (object.contains(QStringLiteral("error_description")))
                error.setRecoverySuggestion(
                    localized(object.value(QStringLiteral("error_description")).toString()));
            log(QStringLiteral("request failed: %1").arg(error.code()), true);
            completion(false, error);
        }
    });
}

QWidget* BRFlattrSharingService::preferencesView() {
    // One view is kept and handed out again. If its host deletes it, the QPointer turns null and
    // the next call builds a new one from the current settings.
    if (m_preferencesView)
        return m_preferencesView;
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("FlattrPreferencesView"));
    auto* layout = new QFormLayout(view);
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    auto* automatic = new QCheckBox(localized(QStringLiteral("Flattr episodes automatically")), view);
    automatic->setChecked(defaults.boolForKey(kEnableAutoFlattr));
    auto* type = new QComboBox(view);
    // The position in this list is stored as the event code that canHandleEventHook compares, so
    // reordering the entries would change the meaning of settings already saved.
    type->addItems({localized(QStringLiteral("when an episode starts playing")),
                    localized(QStringLiteral("when an episode has been played to its end")),
                    localized(QStringLiteral("when an episode is starred"))});
    // Keeps the index within the three entries: a stored 7 selects 2 and a stored -1 selects 0.
    type->setCurrentIndex(int(qBound<qint64>(qint64(0), defaults.integerForKey(kAutoFlattrType), qint64(2))));
    auto* sync = new QCheckBox(localized(QStringLiteral("Also for events from my other computers")), view);
    sync->setChecked(defaults.boolForKey(kEnableTriggerOverSync));
    layout->addRow(automatic);
    layout->addRow(type);
    layout->addRow(sync);
    // Connected only after the controls have their first values, so filling them in writes nothing
    // back. From here on each change is saved at once.
    connect(automatic, &QCheckBox::toggled, view,
            [](bool on) { UserDefaults::standardUserDefaults().setBool(kEnableAutoFlattr, on); });
    connect(type, &QComboBox::currentIndexChanged, view,
            [](int index) { UserDefaults::standardUserDefaults().setInteger(kAutoFlattrType, index); });
    connect(sync, &QCheckBox::toggled, view,
            [](bool on) { UserDefaults::standardUserDefaults().setBool(kEnableTriggerOverSync, on); });
    auto enable = [type, sync](bool on) {
        type->setEnabled(on);
        sync->setEnabled(on);
    };
    connect(automatic, &QCheckBox::toggled, view, enable);
    // The signal reports later changes only, so the first state has to be applied by hand.
    enable(automatic->isChecked());
    m_preferencesView = view;
    return view;
}
