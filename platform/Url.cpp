#include "Url.h"

#include <QHostAddress>

Url::Url(const QString& text) : m_text(text), m_url(QUrl(text, QUrl::TolerantMode)) {}

Url::Url(const QUrl& url) : m_text(url.toString(QUrl::FullyEncoded)), m_url(url) {}

Url Url::fromLocalFile(const QString& path) {
    return Url(QUrl::fromLocalFile(path));
}

bool Url::isHttp() const {
    const QString s = scheme();
    return s == QLatin1String("http") || s == QLatin1String("https");
}

QString Url::lastPathComponent() const {
    QString p = m_url.path();
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? p : (p.size() == 1 ? p : p.mid(slash + 1));
}

QString Url::pathExtension() const {
    const QString last = lastPathComponent();
    const int dot = last.lastIndexOf(QLatin1Char('.'));
    return dot <= 0 ? QString() : last.mid(dot + 1);
}

QString Url::origin() const {
    const QString s = scheme();
    int defaultPort = s == QLatin1String("https") ? 443 : (s == QLatin1String("http") ? 80 : -1);
    return QStringLiteral("%1://%2:%3").arg(s, m_url.host().toLower()).arg(m_url.port(defaultPort));
}

bool Url::isLoopback() const {
    const QString h = m_url.host().toLower();
    if (h == QLatin1String("localhost"))
        return true;
    QHostAddress address;
    return address.setAddress(h) && address.isLoopback();
}

Url Url::resolved(const QString& reference) const {
    return Url(m_url.resolved(QUrl(reference, QUrl::TolerantMode)));
}

QString Url::redactedString() const {
    if (m_url.userInfo().isEmpty())
        return m_text;
    QUrl copy = m_url;
    copy.setUserInfo(QString());
    return copy.toString(QUrl::FullyEncoded);
}
