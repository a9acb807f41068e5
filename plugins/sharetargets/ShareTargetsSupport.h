#pragma once

// What the ShareTargets services have in common: their bundle (texts), their settings, the links
// of sharing objects, and HTTP requests sent off the main thread.

#include "BRAccountStore.h"
#include "BRSharingPlugin.h"
#include "Error.h"
#include "HVHTTPRequest.h"
#include "HVHTTPResponse.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QObject;
class QThreadPool;

namespace sharetargets {

// A text translated with the plug-in's own string table.
QString localized(const QString& text);

// The user default named by key, or the built-in value when it is not set (or empty).
QString setting(const QString& key, const QString& builtIn);

// The base-URL setting named by key (or the built-in value), without trailing "/", so paths append.
QString baseURLSetting(const QString& key, const QString& builtIn);

// The shared account store's accounts of the type, oldest first (none without a store).
QList<BRSharingAccount> accountsOfType(const QString& accountType);

// A URL value of a sharing object (a QUrl or its text); empty when absent.
QUrl urlValue(const BRSharingObject& object, const QString& key);
// The episode's own "linkURL", else its feed's.
QUrl episodeLink(const BRSharingObject& episode);

bool isWebURL(const QUrl& url);

// The symbol of a service's logo.
enum class LogoMark { Letter, Play, Globe, Envelope, Link };
// A service's logo: the mark in white on a rounded square of the colour, 64 by 64 pixels with
// transparent corners; a new image each call.
QImage drawnLogo(const QColor& colour, LogoMark mark, QChar letter = {});

// Seconds each request may take before it fails with a time-out.
inline constexpr double kRequestTimeout = 30;

struct HTTPResult {
    std::optional<QByteArray> body; // absent after a transport failure or a 401 answer
    HVHTTPResponse response;
    Error error;
    Url temporaryRedirectURL; // where the latest 302 or 307 led
    Url permanentRedirectURL; // where the latest 301 led
};

// Sends the request on a thread of the pool (the global one when null) and calls done with the
// outcome on the main thread, unless context has gone by then. Credentials answer the server's
// challenge once.
void send(QObject* context, HVHTTPRequest request, std::function<void(const HTTPResult&)> done,
          QThreadPool* pool = nullptr, const QString& username = {}, const QString& password = {});

} // namespace sharetargets
