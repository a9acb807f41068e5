#pragma once

#include <QString>
#include <QVariantMap>

// An error value: a domain, a code, a user-readable description and, where the user can act,
// a recovery suggestion. Travels by value; never thrown.
class Error {
public:
    Error() = default;
    Error(QString domain, qint64 code, QString description = {}, QString recoverySuggestion = {},
          QVariantMap userInfo = {});

    bool isNull() const { return m_domain.isEmpty(); }
    explicit operator bool() const { return !isNull(); }

    const QString& domain() const { return m_domain; }
    qint64 code() const { return m_code; }
    const QString& localizedDescription() const { return m_description; }
    const QString& recoverySuggestion() const { return m_recoverySuggestion; }
    const QVariantMap& userInfo() const { return m_userInfo; }

    void setLocalizedDescription(const QString& text) { m_description = text; }
    void setRecoverySuggestion(const QString& text) { m_recoverySuggestion = text; }
    void setUserInfo(const QVariantMap& info) { m_userInfo = info; }

    bool operator==(const Error& other) const { return m_domain == other.m_domain && m_code == other.m_code; }

    // A line for logs: domain, code and description.
    QString toString() const;

private:
    QString m_domain;
    qint64 m_code = 0;
    QString m_description;
    QString m_recoverySuggestion;
    QVariantMap m_userInfo;
};

// The URL-loading domain for transport failures (timeouts, too many redirects, ...).
inline const QString kURLErrorDomain = QStringLiteral("NSURLErrorDomain");
inline const QString kBrimletErrorDomain = QStringLiteral("BrimletErrorDomain");

Q_DECLARE_METATYPE(Error)
