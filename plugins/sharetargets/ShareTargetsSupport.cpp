#include "ShareTargetsSupport.h"

#include "Bundle.h"
#include "HVHTTPOperation.h"
#include "Localization.h"
#include "UserDefaults.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>

Q_LOGGING_CATEGORY(lcShareTargets, "brimlet.sharetargets")

namespace sharetargets {

QString localized(const QString& text) {
    static const Bundle bundle(QStringLiteral(":/ShareTargets"));
    return localizedString(text, bundle);
}

QString setting(const QString& key, const QString& builtIn) {
    const QString value = UserDefaults::standardUserDefaults().stringForKey(key);
    return value.isEmpty() ? builtIn : value;
}

QUrl urlValue(const BRSharingObject& object, const QString& key) {
    const QVariant value = object.value(key);
    if (value.metaType().id() == QMetaType::QUrl)
        return value.toUrl();
    return QUrl(value.toString());
}

QUrl episodeLink(const BRSharingObject& episode) {
    const QUrl own = urlValue(episode, QStringLiteral("linkURL"));
    if (!own.isEmpty())
        return own;
    return urlValue(episode.value(QStringLiteral("feed")).toMap(), QStringLiteral("linkURL"));
}

bool isWebURL(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void send(QObject* context, HVHTTPRequest request, std::function<void(const HTTPResult&)> done,
          QThreadPool* pool, const QString& username, const QString& password) {
    QPointer<QObject> guard(context);
    (pool ? pool : QThreadPool::globalInstance())
        ->start([guard, request, done, username, password]() mutable {
            HVHTTPOperation operation;
            operation.setUsername(username);
            operation.setPassword(password);
            operation.setTimeout(kRequestTimeout);
            HTTPResult result;
            result.body = operation.sendSynchronousRequest(request, &result.response, &result.error);
            result.temporaryRedirectURL = operation.temporaryRedirectURL();
            result.permanentRedirectURL = operation.permanentRedirectURL();
            QObject* target = guard.data();
            if (!target)
                return;
            QMetaObject::invokeMethod(
                target,
                [guard, done, result] {
                    if (guard)
                        done(result);
                },
                Qt::QueuedConnection);
        });
}

} // namespace sharetargets
