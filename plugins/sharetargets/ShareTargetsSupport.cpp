/*
 * Supplies sharing services with translated texts, settings with fallbacks, links read from
 * sharing objects, drawn logos and background HTTP requests. Nothing is kept between calls except
 * the bundle that localized() holds. A request has a fixed path: send() runs the blocking
 * operation on a pool thread, gathers the outcome in an HTTPResult and queues it to the thread of
 * the context object, dropping it when that object is gone.
 */
#include "ShareTargetsSupport.h"

#include "Bundle.h"
#include "HVHTTPOperation.h"
#include "Localization.h"
#include "ShareTargetsLogging.h"
#include "UserDefaults.h"

#include <QMetaObject>
#include <QObject>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>

namespace sharetargets {

QString localized(const QString& text) {
    // Made on the first call and kept for later ones; C++ guards the initialisation of such a
    // static when several threads arrive together.
    static const Bundle bundle(QStringLiteral(":/ShareTargets"));
    return localizedString(text, bundle);
}

QString setting(const QString& key, const QString& builtIn) {
    const QString value = UserDefaults::standardUserDefaults().stringForKey(key);
    return value.isEmpty() ? builtIn : value;
}

QString baseURLSetting(const QString& key, const QString& builtIn) {
    QString base = setting(key, builtIn);
    // A loop, because a setting may end in several slashes: one ending in "//" loses both, and a
    // path that begins with "/" then joins with a single slash.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QList<BRSharingAccount> accountsOfType(const QString& accountType) {
    BRAccountStore* store = BRAccountStore::shared();
    return store ? store->accountsWithAccountType(accountType) : QList<BRSharingAccount>();
}

QUrl urlValue(const BRSharingObject& object, const QString& key) {
    const QVariant value = object.value(key);
    if (value.metaType().id() == QMetaType::QUrl)
        return value.toUrl();
    // An absent key gives an invalid QVariant, whose text is empty, so the result is an empty
    // QUrl.
    return QUrl(value.toString());
}

QUrl episodeLink(const BRSharingObject& episode) {
    const QUrl own = urlValue(episode, QStringLiteral("linkURL"));
    if (!own.isEmpty())
        return own;
    // Without a "feed" entry toMap() gives an empty map, so the result is an empty URL here too.
    return urlValue(episode.value(QStringLiteral("feed")).toMap(), QStringLiteral("linkURL"));
}

bool isWebURL(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QImage drawnLogo(const QColor& colour, LogoMark mark, QChar letter) {
    constexpr int kSide = 64;
    QImage image(kSide, kSide, QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size alone has undefined pixels, so it must be filled before anything
    // is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawRoundedRect(QRectF(2, 2, kSide - 4, kSide - 4), 14, 14);

    // The mark is cut out of the square rather than painted on it: a host that tints the logo
    // (the selected row of the preferences) still shows the mark, in the colour beneath.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    // In Clear mode the colour itself has no effect: the pen and brush only select which pixels
    // become transparent.
    const QColor white(Qt::white);
    QPen line(white, 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (mark) {
    case LogoMark::Letter: {
        QFont font;
        font.setPixelSize(40);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(white);
        painter.drawText(QRectF(0, 0, kSide, kSide), Qt::AlignCenter, QString(letter));
        break;
    }
    case LogoMark::Play: {
        QPainterPath triangle;
        // The corners average to (32, 32), as (24 + 48 + 24) / 3 = 32, so the triangle's weight
        // sits in the middle of the square.
        triangle.moveTo(24, 17);
        triangle.lineTo(48, 32);
        triangle.lineTo(24, 47);
        triangle.closeSubpath();
        painter.setBrush(white);
        painter.drawPath(triangle);
        break;
    }
    case LogoMark::Globe:
        painter.setPen(line);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QRectF(14, 14, 36, 36));
        painter.drawEllipse(QRectF(24, 14, 16, 36));
        painter.drawLine(QPointF(14, 32), QPointF(50, 32));
        break;
    case LogoMark::Envelope:
        painter.setPen(line);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(13, 19, 38, 26), 3, 3);
        painter.drawPolyline(QPolygonF({QPointF(14, 21), QPointF(32, 35), QPointF(50, 21)}));
        break;
    case LogoMark::Link:
        painter.setPen(line);
        painter.setBrush(Qt::NoBrush);
        // With the origin moved to the centre, the two capsules span -22 to 2 and -2 to 22 along
        // the turned axis, so they overlap by 4 units like links of a chain.
        painter.translate(32, 32);
        painter.rotate(-45);
        painter.drawRoundedRect(QRectF(-22, -7, 24, 14), 7, 7);
        painter.drawRoundedRect(QRectF(-2, -7, 24, 14), 7, 7);
        break;
    }
    return image;
}

void send(QObject* context, HVHTTPRequest request, std::function<void(const HTTPResult&)> done,
          QThreadPool* pool, const QString& username, const QString& password) {
    // The request may outlast its context; the QPointer then reads null where a plain pointer
    // would dangle.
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
