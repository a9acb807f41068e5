#pragma once

#include "HVHTTPRequest.h"
#include "HVHTTPResponse.h"
#include "Url.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The sync service's wire helpers: requests with a Content-MD5 of their body, the check of an
// answer's Content-MD5, and query values escaped so that only letters and digits stay as they are.
namespace AMSyncUtils {

inline const QString AmbrelErrorDomain = QStringLiteral("AmbrelErrorDomain");

// Seconds a sync request may go without any transfer.
constexpr double kRequestTimeout = 30.0;

// A request with the method and a 30-second timeout; with a body also "Content-type:
// application/json" and "Content-MD5" (Base64 of the body's MD5 digest).
HVHTTPRequest mutableURLRequestWithURL(const Url& url, const QByteArray& method, const QByteArray* bodyData);
// True when the answer's "Content-MD5" is exactly the Base64 MD5 digest of the body; false without
// a header (an empty body included).
bool verifyData(const QByteArray& body, const HVHTTPResponse& response);
// The Base64 text of the MD5 digest.
QByteArray contentMD5(const QByteArray& body);

// Percent-escapes every character in UTF-8 except ASCII letters and digits.
QString escapedQueryValue(const QString& value);
// The URL followed by "?" and the escaped pairs joined with "&" (nothing without pairs).
Url urlWithQuery(const QString& url, const QList<QPair<QString, QString>>& parameters);

} // namespace AMSyncUtils
