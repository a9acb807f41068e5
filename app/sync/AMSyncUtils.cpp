/*
 * Builds the requests of the sync service and checks its answers. Query pairs are first joined to
 * an address as escaped text, a request is then made for the resulting URL, and a received body is
 * compared with the digest in its headers. Outgoing and incoming bodies go through the same digest
 * function, so both are held to the same Base64 form. The functions share no state.
 */
#include "AMSyncUtils.h"

#include <QCryptographicHash>

#include <algorithm>

namespace AMSyncUtils {

QByteArray contentMD5(const QByteArray& body) {
    return QCryptographicHash::hash(body, QCryptographicHash::Md5).toBase64();
}

HVHTTPRequest mutableURLRequestWithURL(const Url& url, const QByteArray& method, const QByteArray* bodyData) {
    HVHTTPRequest request(url, kRequestTimeout);
    request.setHTTPMethod(method);
    // A null pointer means a request without a body and its headers; a pointer to an empty array
    // still sets both headers.
    if (bodyData) {
        request.setHTTPBody(*bodyData);
        request.setValue("application/json", "Content-type");
        request.setValue(contentMD5(*bodyData), "Content-MD5");
    }
    return request;
}

bool verifyData(const QByteArray& body, const HVHTTPResponse& response) {
    const bool hasHeader = std::any_of(
        response.allHeaderFields().cbegin(), response.allHeaderFields().cend(),
        [](const auto& field) { return field.first.compare("Content-MD5", Qt::CaseInsensitive) == 0; });
    return hasHeader && response.valueForHTTPHeaderField("Content-MD5") == contentMD5(body);
}

QString escapedQueryValue(const QString& value) {
    static const char hex[] = "0123456789ABCDEF";
    QString escaped;
    // Escaping works on UTF-8 bytes, so one character can give several escapes: "é" is the bytes
    // C3 A9 and becomes "%C3%A9", while "a b" becomes "a%20b".
    const QByteArray utf8 = value.toUtf8();
    escaped.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) {
            escaped += QChar(byte);
        } else {
            escaped += QLatin1Char('%');
            escaped += QLatin1Char(hex[byte >> 4]);
            escaped += QLatin1Char(hex[byte & 0xF]);
        }
    }
    return escaped;
}

Url urlWithQuery(const QString& url, const QList<QPair<QString, QString>>& parameters) {
    QString text = url;
    for (qsizetype i = 0; i < parameters.size(); ++i) {
        text += i == 0 ? QLatin1Char('?') : QLatin1Char('&');
        // The name goes in as it is, so callers must pass names that need no escaping.
        text += parameters[i].first + QLatin1Char('=') + escapedQueryValue(parameters[i].second);
    }
    return Url(text);
}

} // namespace AMSyncUtils
