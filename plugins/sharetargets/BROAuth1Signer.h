#pragma once

// Signs requests with OAuth 1.0a (RFC 5849, HMAC-SHA1). It keeps the consumer credentials, and a
// token with its secret for one step at a time. Main thread only; a signed request is a copy and
// travels on its own.

#include "HVHTTPRequest.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

class BROAuth1Signer {
public:
    using Parameters = QList<QPair<QString, QString>>;

    BROAuth1Signer(QString consumerKey, QString consumerSecret);

    void setToken(const QString& token, const QString& tokenSecret);
    void discardTokenCredentials() { setToken({}, {}); }
    QString token() const { return m_token; }

    // The protocol parameters of a new request: consumer key, token (when set), signature method,
    // time stamp, nonce and version.
    Parameters protocolParameters() const;

    // A request for the URL: the "oauth_" parameters signed and sent in the Authorization header,
    // the others as a form body (POST) or in the query (other methods).
    HVHTTPRequest signedRequest(const QString& url, const Parameters& parameters,
                                const QByteArray& method = "POST") const;

    // RFC 5849 3.4.1: the text that is signed. The URL's own query joins the parameters.
    static QByteArray signatureBaseString(const QByteArray& method, const QString& url,
                                          const Parameters& parameters);
    // RFC 5849 3.4.2: base64 of the HMAC-SHA1 of the base string with "consumerSecret&tokenSecret".
    static QString signature(const QByteArray& baseString, const QString& consumerSecret,
                             const QString& tokenSecret);
    // RFC 5849 3.6.
    static QByteArray percentEncode(const QString& text);
    // "a=1&b=2" (as in a form or a query) into a dictionary; "+" is a space.
    static QHash<QString, QString> parseForm(const QString& text);

private:
    QString m_consumerKey;
    QString m_consumerSecret;
    QString m_token;
    QString m_tokenSecret;
};
