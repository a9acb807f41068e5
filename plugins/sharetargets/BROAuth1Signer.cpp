/*
 * Builds OAuth 1.0a requests: it collects the protocol parameters, derives the signature from
 * method, address and parameters, and places everything in header, body or query. A caller takes
 * protocolParameters(), adds its own parameters and passes the list to signedRequest(), which
 * signs exactly that list. The token set by setToken() enters twice, its name through the
 * parameter list and its secret through the signing key, so it must not change between the two
 * calls. The static helpers work without any of this state.
 */
#include "BROAuth1Signer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

BROAuth1Signer::BROAuth1Signer(QString consumerKey, QString consumerSecret)
    : m_consumerKey(std::move(consumerKey)), m_consumerSecret(std::move(consumerSecret)) {}

// Token and secret are replaced together, since a signature made with the secret of another token
// would be rejected. An empty token keeps "oauth_token" out of new parameter lists.
void BROAuth1Signer::setToken(const QString& token, const QString& tokenSecret) {
    m_token = token;
    m_tokenSecret = tokenSecret;
}

// Call this once per request: the time stamp and the nonce belong to one request, and a server may
// refuse a nonce it has already seen.
BROAuth1Signer::Parameters BROAuth1Signer::protocolParameters() const {
    Parameters parameters{{QStringLiteral("oauth_consumer_key"), m_consumerKey}};
    if (!m_token.isEmpty())
        parameters.append({QStringLiteral("oauth_token"), m_token});
    // Sixteen random bytes, filled as four 32-bit words and written as 32 hex digits. The size has
    // to stay a multiple of 4, or the last bytes would remain uninitialized.
    QByteArray nonce(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(nonce.data()), nonce.size() / 4);
    parameters.append(
        {{QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1")},
         {QStringLiteral("oauth_timestamp"), QString::number(QDateTime::currentSecsSinceEpoch())},
         {QStringLiteral("oauth_nonce"), QString::fromLatin1(nonce.toHex())},
         {QStringLiteral("oauth_version"), QStringLiteral("1.0")}});
    return parameters;
}

QByteArray BROAuth1Signer::percentEncode(const QString& text) {
    return QUrl::toPercentEncoding(text);
}

// "+" is replaced before the percent-decoding, so an escaped plus survives: "a=1+2%2B3" gives "1
// 2+3". When a name occurs twice, the later value wins.
QHash<QString, QString> BROAuth1Signer::parseForm(const QString& text) {
    QHash<QString, QString> form;
    QString plus = text;
    plus.replace(QLatin1Char('+'), QLatin1Char(' '));
    for (const auto& item : QUrlQuery(plus).queryItems(QUrl::FullyDecoded))
        form.insert(item.first, item.second);
    return form;
}

// Joins method, base address and parameters with "&". The server rebuilds the same text from the
// request it receives, so a difference of a single byte makes the signature invalid.
QByteArray BROAuth1Signer::signatureBaseString(const QByteArray& method, const QString& url,
                                               const Parameters& parameters) {
    const QUrl parsed(url);
    QList<QPair<QByteArray, QByteArray>> encoded;
    for (const auto& item : parameters)
        encoded.append({percentEncode(item.first), percentEncode(item.second)});
    for (const auto& item : QUrlQuery(parsed).queryItems(QUrl::FullyDecoded))
        encoded.append({percentEncode(item.first), percentEncode(item.second)});
    // Sorting comes after the encoding because the standard orders the encoded bytes, by name
    // first and by value among equal names.
    std::sort(encoded.begin(), encoded.end());
    QByteArrayList pairs;
    for (const auto& item : encoded)
        pairs << item.first + '=' + item.second;

    // The base URI: scheme and host in lower case, the port only when it is not the scheme's own.
    const QString scheme = parsed.scheme().toLower();
    QString base = scheme + QStringLiteral("://") + parsed.host().toLower();
    const int port = parsed.port();
    if (port != -1 && !((scheme == QLatin1String("http") && port == 80) ||
                        (scheme == QLatin1String("https") && port == 443)))
        base += QLatin1Char(':') + QString::number(port);
    base += parsed.path(QUrl::FullyEncoded).isEmpty() ? QStringLiteral("/") : parsed.path(QUrl::FullyEncoded);

    // The joined pairs are encoded a second time, as the standard demands: "a=1&b=2" becomes
    // "a%3D1%26b%3D2", and a space inside a value, already "%20", ends up as "%2520".
    return method.toUpper() + '&' + percentEncode(base) + '&' +
           percentEncode(QString::fromLatin1(pairs.join('&')));
}

QString BROAuth1Signer::signature(const QByteArray& baseString, const QString& consumerSecret,
                                  const QString& tokenSecret) {
    // The "&" stays even without a token secret, so the first step of a sign-in signs with
    // "consumerSecret&".
    const QByteArray key = percentEncode(consumerSecret) + '&' + percentEncode(tokenSecret);
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(baseString, key, QCryptographicHash::Sha1).toBase64());
}

// The parameters must already contain those of protocolParameters(); none are added here except
// the signature. Signing uses the address as passed in, before any parameters are appended to it,
// so that they are not counted twice.
HVHTTPRequest BROAuth1Signer::signedRequest(const QString& url, const Parameters& parameters,
                                            const QByteArray& method) const {
    const QString signed_ =
        signature(signatureBaseString(method, url, parameters), m_consumerSecret, m_tokenSecret);
    QByteArrayList header;
    QByteArrayList others;
    for (const auto& item : parameters) {
        if (item.first.startsWith(QLatin1String("oauth_")))
            header << percentEncode(item.first) + "=\"" + percentEncode(item.second) + '"';
        else
            others << percentEncode(item.first) + '=' + percentEncode(item.second);
    }
    // The signature joins the header last because it cannot be part of the text it signs.
    header << "oauth_signature=\"" + percentEncode(signed_) + '"';

    QString target = url;
    HVHTTPRequest request;
    request.setHTTPMethod(method);
    if (method == "POST") {
        request.setValue("application/x-www-form-urlencoded", "Content-Type");
        request.setHTTPBody(others.join('&'));
    } else if (!others.isEmpty()) {
        // With "/x?a=1" the parameters follow after "&", with "/x" after "?".
        target += (QUrl(url).hasQuery() ? QLatin1Char('&') : QLatin1Char('?')) +
                  QString::fromLatin1(others.join('&'));
    }
    request.setUrl(Url(target));
    request.setValue("OAuth " + header.join(", "), "Authorization");
    return request;
}
