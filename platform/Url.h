#pragma once

#include <QMetaType>
#include <QString>
#include <QUrl>

#include <atomic>

// A URL that keeps the exact text it was made from. Episode identities and file names hash that
// text, and QUrl rewrites what it is given (host case, escapes, "pcast://http://..."), so the
// string is the value and QUrl only reads its parts. The parts are read when first asked for:
// most addresses a feed or the store hands over are only kept, compared and hashed. Like any
// value, one Url may be read from several threads at once, but written from one only.
class Url {
public:
    Url() = default;
    explicit Url(const QString& text);
    explicit Url(const QUrl& url);
    static Url fromLocalFile(const QString& path);
    // The text with the parts already read from it (as `QUrl(text, QUrl::StrictMode)` or the
    // tolerant reading, which agree on every text the strict one accepts), so they are not read
    // again.
    static Url withParts(const QString& text, const QUrl& parts);

    Url(const Url& other);
    Url(Url&& other) noexcept;
    Url& operator=(const Url& other);
    Url& operator=(Url&& other) noexcept;

    const QString& string() const { return m_text; }
    const QString& absoluteString() const { return m_text; }
    QUrl toQUrl() const { return parsed(); }

    bool isEmpty() const { return m_text.isEmpty(); }
    bool isValid() const { return !m_text.isEmpty() && parsed().isValid() && !parsed().scheme().isEmpty(); }

    QString scheme() const { return parsed().scheme().toLower(); }
    QString host() const { return parsed().host(); }
    int port(int defaultPort = -1) const { return parsed().port(defaultPort); }
    QString path() const { return parsed().path(); }
    QString query() const { return parsed().query(QUrl::FullyEncoded); }
    QString fragment() const { return parsed().fragment(); }
    QString userName() const { return parsed().userName(); }
    QString password() const { return parsed().password(); }
    bool isFileUrl() const { return scheme() == QLatin1String("file"); }
    bool isHttp() const;
    QString toLocalFile() const { return parsed().toLocalFile(); }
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
    enum ParseState : int { Unparsed, Storing, Parsed };

    // The parts, read from the text the first time they are asked for.
    const QUrl& parsed() const;
    void copyParsedFrom(const Url& other);
    void forgetParts();

    QString m_text;
    mutable QUrl m_url;
    mutable std::atomic<int> m_state{Unparsed};
};

inline size_t qHash(const Url& url, size_t seed = 0) {
    return qHash(url.string(), seed);
}

Q_DECLARE_METATYPE(Url)
