/*
 * Holds a URL as its exact text and parses it into a QUrl at most once, when a part is first
 * needed. The readers of parts go through parsed(), which moves an atomic state from Unparsed over
 * Storing to Parsed; m_url may be read only once Parsed is seen. Copies and moves take finished
 * parts along, and functions that derive a new URL build it from a QUrl, already parsed.
 */
#include "Url.h"

#include <QHostAddress>
#include <QThread>

Url::Url(const QString& text) : m_text(text) {}

Url::Url(const QUrl& url) : m_text(url.toString(QUrl::FullyEncoded)), m_url(url), m_state(Parsed) {}

// Nothing compares the parts with the text, so the caller must pass parts that were read from it.
Url Url::withParts(const QString& text, const QUrl& parts) {
    Url url(text);
    url.m_url = parts;
    url.m_state.store(Parsed, std::memory_order_release);
    return url;
}

Url::Url(const Url& other) : m_text(other.m_text) {
    copyParsedFrom(other);
}

Url::Url(Url&& other) noexcept : m_text(std::move(other.m_text)) {
    copyParsedFrom(other);
    // The text has been moved out of the source, so parts left there would no longer match it.
    other.forgetParts();
}

Url& Url::operator=(const Url& other) {
    if (this != &other) {
        m_text = other.m_text;
        copyParsedFrom(other);
    }
    return *this;
}

Url& Url::operator=(Url&& other) noexcept {
    if (this != &other) {
        m_text = std::move(other.m_text);
        copyParsedFrom(other);
        other.forgetParts();
    }
    return *this;
}

// Parts already read travel with the copy; otherwise the copy reads them when asked.
void Url::copyParsedFrom(const Url& other) {
    // The acquire pairs with the release store after m_url is written, so the parts are complete
    // here. A source in Storing counts as unparsed, because another thread may be writing its
    // m_url.
    if (other.m_state.load(std::memory_order_acquire) == Parsed) {
        m_url = other.m_url;
        m_state.store(Parsed, std::memory_order_release);
    } else {
        forgetParts();
    }
}

void Url::forgetParts() {
    m_url = QUrl();
    m_state.store(Unparsed, std::memory_order_release);
}

const QUrl& Url::parsed() const {
    if (m_state.load(std::memory_order_acquire) == Parsed)
        return m_url;
    QUrl url(m_text, QUrl::TolerantMode);
    int expected = Unparsed;
    // Threads that race here each parse into a local QUrl, but only the one that wins the exchange
    // writes m_url; the others drop their result.
    if (m_state.compare_exchange_strong(expected, Storing, std::memory_order_acq_rel)) {
        m_url = std::move(url);
        m_state.store(Parsed, std::memory_order_release);
        return m_url;
    }
    // Another thread read the same text first and is storing its parts: a moment's wait.
    while (m_state.load(std::memory_order_acquire) != Parsed)
        QThread::yieldCurrentThread();
    return m_url;
}

Url Url::fromLocalFile(const QString& path) {
    return Url(QUrl::fromLocalFile(path));
}

bool Url::isHttp() const {
    const QString s = scheme();
    return s == QLatin1String("http") || s == QLatin1String("https");
}

QString Url::lastPathComponent() const {
    QString p = parsed().path();
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    const int slash = p.lastIndexOf(QLatin1Char('/'));
    // "/a/b/" gives "b" because the trailing slashes are cut first, while the root "/" gives
    // itself.
    return slash < 0 ? p : (p.size() == 1 ? p : p.mid(slash + 1));
}

QString Url::pathExtension() const {
    const QString last = lastPathComponent();
    const int dot = last.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension: ".profile" gives nothing and
    // "a.tar.gz" gives "gz".
    return dot <= 0 ? QString() : last.mid(dot + 1);
}

QString Url::origin() const {
    const QString s = scheme();
    int defaultPort = s == QLatin1String("https") ? 443 : (s == QLatin1String("http") ? 80 : -1);
    return QStringLiteral("%1://%2:%3").arg(s, parsed().host().toLower()).arg(parsed().port(defaultPort));
}

bool Url::isLoopback() const {
    const QString h = parsed().host().toLower();
    if (h == QLatin1String("localhost"))
        return true;
    QHostAddress address;
    // setAddress() accepts only numeric addresses, so no host name is looked up.
    return address.setAddress(h) && address.isLoopback();
}

Url Url::resolved(const QString& reference) const {
    return Url(parsed().resolved(QUrl(reference, QUrl::TolerantMode)));
}

QString Url::redactedString() const {
    // Without user info the exact text is returned; otherwise QUrl writes it anew, and its
    // spelling may differ from string().
    if (parsed().userInfo().isEmpty())
        return m_text;
    QUrl copy = parsed();
    copy.setUserInfo(QString());
    return copy.toString(QUrl::FullyEncoded);
}
