/*
 * Builds and sends the requests to the cloud account service. The factory functions pick a path
 * and, where there is something to send, a content value; main() joins the path to the base URL
 * from the settings, adds the headers and sends. Before that, mayCarryCredentials() decides
 * whether the user name and password set on the request may stay. An answer goes through
 * decodeAnswer() to the object block, a failed send goes to the error block, and a cancelled
 * request reaches neither.
 */
#include "BRCloudRequest.h"

#include "BRApplication.h"
#include "HVBundle.h"
#include "Localization.h"
#include "MainThread.h"
#include "SyncLogging.h"
#include "UserDefaults.h"

#include <QHostAddress>
#include <QImage>
#include <QJsonDocument>

const QString BRCloudRequest::kBaseURLKey = QStringLiteral("CloudServiceBaseURL");
const QString BRCloudRequest::kWebURLKey = QStringLiteral("CloudWebFrontEndURL");
const QString BRCloudRequest::kDefaultBaseURL = QStringLiteral("https://api.brimlet.net");
const QString BRCloudRequest::kDefaultWebURL = QStringLiteral("https://brimlet.net");

namespace {
// An empty setting counts as unset, so clearing it brings the default back rather than giving an
// empty base URL.
QString setting(const QString& key, const QString& fallback) {
    const QString value = UserDefaults::standardUserDefaults().stringForKey(key);
    return value.isEmpty() ? fallback : value;
}

// The code that joins a path adds its own slash, so a setting ending in "host//" is cut to "host"
// and main() gets "host/api/user" without doubled slashes.
QString withoutTrailingSlash(QString text) {
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}
} // namespace

BRCloudRequest::BRCloudRequest(const QString& path, const QVariant& content)
    : m_path(path), m_content(content) {
    setForceBasicAuth(true);
    setLimitSize(kAnswerSizeLimit);
}

std::shared_ptr<BRCloudRequest> BRCloudRequest::signIn(const QString& email, const QString& password) {
    return std::make_shared<BRCloudRequest>(
        QStringLiteral("api/signin"),
        QVariantMap{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
}

std::shared_ptr<BRCloudRequest> BRCloudRequest::createAccount(const QString& email, const QString& password) {
    return std::make_shared<BRCloudRequest>(
        QStringLiteral("api/user"),
        QVariantMap{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
}

// Shares its path with createAccount(). The missing content tells them apart, since main() makes a
// POST only of a request that has content.
std::shared_ptr<BRCloudRequest> BRCloudRequest::accountUpdate() {
    return std::make_shared<BRCloudRequest>(QStringLiteral("api/user"));
}

std::shared_ptr<BRCloudRequest> BRCloudRequest::avatar(int size) {
    return std::make_shared<BRCloudRequest>(QStringLiteral("api/user/avatar/%1").arg(size));
}

std::shared_ptr<BRCloudRequest> BRCloudRequest::registerClient(const QString& identifier,
                                                               const QString& pnToken) {
    // The string table names the locale the service writes its notices in; a table without the
    // entry gives the locale its texts are in, never the key itself.
    const QString localeKey = QStringLiteral("kAPNLocale");
    QString locale = ls(localeKey);
    if (locale == localeKey || locale.isEmpty())
        locale = localizedLocaleIdentifier();
    // The null pointer variant becomes a JSON null; an empty string would go out as "" instead.
    QVariantMap registration{
        {QStringLiteral("pn_token"), pnToken.isEmpty() ? QVariant::fromValue(nullptr) : QVariant(pnToken)},
        {QStringLiteral("locale"), locale},
        {QStringLiteral("app_info"), HVBundle::appInfo()},
        {QStringLiteral("device_info"), HVBundle::deviceInfo()},
    };
    // The identifier has to stay one path segment, so "a/b" goes out as "a%2Fb" and adds no level
    // to the path.
    return std::make_shared<BRCloudRequest>(QStringLiteral("api/client/") +
                                                QString::fromLatin1(QUrl::toPercentEncoding(identifier)),
                                            registration);
}

std::shared_ptr<BRCloudRequest> BRCloudRequest::events(const QVariantList& events) {
    return std::make_shared<BRCloudRequest>(QStringLiteral("api/event/episode"), events);
}

Url BRCloudRequest::baseURL() {
    return Url(withoutTrailingSlash(setting(kBaseURLKey, kDefaultBaseURL)));
}

Url BRCloudRequest::urlForWebFrontEnd() {
    return Url(withoutTrailingSlash(setting(kWebURLKey, kDefaultWebURL)));
}

Url BRCloudRequest::urlForResetPasswordWebInterface() {
    return Url(urlForWebFrontEnd().absoluteString() + QStringLiteral("/signin/forgot_password"));
}

// With the default settings the service's own paths pass, while the web front end is refused
// because its host differs. An invalid URL on either side is refused too.
bool BRCloudRequest::mayCarryCredentials(const Url& url) {
    const Url base = baseURL();
    if (!url.isValid() || !base.isValid() || url.origin() != base.origin())
        return false;
    return url.scheme() == QLatin1String("https") ||
           (url.scheme() == QLatin1String("http") && url.isLoopback());
}

// A body that can't be read gives an invalid QVariant, not an error: main() still calls the object
// block with the status, so the receiver has to check both.
QVariant BRCloudRequest::decodeAnswer(const QByteArray& contentType, const QByteArray& body) {
    if (contentType.trimmed().toLower().startsWith("image/")) {
        QImage image;
        if (image.loadFromData(body))
            return image;
        return {};
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isArray())
        return document.toVariant();
    if (!document.isObject())
        return {};
    QVariantMap object = document.toVariant().toMap();
    // erase() returns the entry after the removed one, so the loop steps on only past entries it
    // keeps. Nested nulls stay: {"a":null,"b":{"c":null}} becomes {"b":{"c":null}}.
    for (auto it = object.begin(); it != object.end();) {
        if (it->isNull() || it->typeId() == QMetaType::Nullptr)
            it = object.erase(it);
        else
            ++it;
    }
    return object;
}

void BRCloudRequest::main() {
    const Url url(baseURL().absoluteString() + QLatin1Char('/') + m_path);
    HVHTTPRequest request(url, kTimeout);
    request.setValue("application/json", "Accept");
    if (m_content.isValid()) {
        request.setValue("application/json", "Content-Type");
        request.setHTTPMethod("POST");
        // A map or a list can be converted, which covers the factory functions; a plain number,
        // for example, gives a null document.
        const QJsonDocument json = QJsonDocument::fromVariant(m_content);
        if (json.isNull())
            qCCritical(lcSync) << "error creating json for post request: not a JSON object";
        else
            request.setHTTPBody(json.toJson(QJsonDocument::Compact));
    }
    const QByteArray appInfo = HVBundle::appInfo().toUtf8();
    request.setValue(appInfo, "User-Agent");
    request.setValue(appInfo, "X-AppInfo");
    request.setValue(HVBundle::deviceInfo().toUtf8(), "X-DeviceInfo");

    // The account's secrets go only to the service itself.
    if (!mayCarryCredentials(url)) {
        setUsername({});
        setPassword({});
    }

    BRApplication* application = BRApplication::sharedApplication();
    application->retainNetworkActivity();
    HVHTTPResponse response;
    Error error;
    const std::optional<QByteArray> body = sendSynchronousRequest(request, &response, &error);
    // Released before the cancel check below, so that the activity retained above is given back on
    // each way out.
    application->releaseNetworkActivity();
    if (isCancelled())
        return;

    if (!body) {
        const int status = response.statusCode();
        const ErrorBlock block = m_errorBlock;
        // The call returns only after the lambda has run, which is why it may capture the locals
        // by reference.
        runOnMainBlocking([&] {
            qCCritical(lcSync).noquote() << QStringLiteral("error sending cloud request: %1 (status=%2)")
                                                .arg(error.toString())
                                                .arg(status);
            if (block)
                block(error);
        });
        return;
    }
    const QVariant object = decodeAnswer(response.valueForHTTPHeaderField("Content-Type"), *body);
    const int status = response.statusCode();
    const ObjectBlock block = m_objectBlock;
    if (block)
        runOnMainBlocking([&] { block(status, object); });
}
