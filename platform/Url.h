#pragma once

#include <QMetaType>
#include <QString>
#include <QUrl>

// A URL that keeps the exact text it was made from. Episode identities and file names hash that
// text, and QUrl rewrites what it is given (host case, escapes, "pcast://http://..."), so the
// string is the value and QUrl only reads its parts.
class Url {
public:
    Url() = default;
    explicit Url(const QString& text);
    explicit Url(const QUrl& url);
    static Url fromLocalFile(const QString& path);

    const QString& string() const { return m_text; }
    const QString& absoluteString() const { return m_text; }
    QUrl toQUrl() const { return m_url; }

    bool isEmpty() const { return m_text.isEmpty(); }
    bool isValid() const { return !m_text.isEmpty() && m_url.isValid() && !m_url.scheme().isEmpty(); }

    QString scheme() const { return m_url.scheme().toLower(); }
    QString host() const { return m_url.host(); }
    int port(int defaultPort = -1) const { return m_url.port(defaultPort); }
    QString path() const { return m_url.path(); }
    QString query() const { return m_url.query(QUrl::FullyEncoded); }
    QString fragment() const { return m_url.fragment(); }
    QString userName() const { return m_url.userName(); }
    QString password() const { return m_url.password(); }
    bool isFileUrl() const { return scheme() == QLatin1String("file"); }
    bool isHttp() const;
    QString toLocalFile() const { return m_url.toLocalFile(); }
    QString lastPathComponent() const;
    QString pathExtension() const;

    // The origin: lower-case scheme, host and effective port.
    QString origin() const;
    bool isLoopback() const;

    // Resolves a reference (absolute or relative) against this URL.
    Url resolved(const QString& reference) const;

    // The text with the user name and password removed, for logs and display.
    QString redactedString() const;

    bool operator==(const Url& other) const { return m_text == other.m_text; }
    bool operator!=(const Url& other) const { return m_text != other.m_text; }

private:
    QString m_text;
    QUrl m_url;
};

inline size_t qHash(const Url& url, size_t seed = 0) {
    return qHash(url.string(), seed);
}

Q_DECLARE_METATYPE(Url)
