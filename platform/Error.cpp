/*
 * Assembles an error value and turns it into a log line; an empty domain means no error, whatever
 * the code or description says.
 */
#include "Error.h"

Error::Error(QString domain, qint64 code, QString description, QString recoverySuggestion,
             QVariantMap userInfo)
    : m_domain(std::move(domain)), m_code(code), m_description(std::move(description)),
      m_recoverySuggestion(std::move(recoverySuggestion)), m_userInfo(std::move(userInfo)) {}

QString Error::toString() const {
    if (isNull())
        return QStringLiteral("(no error)");
    return QStringLiteral("%1 %2: %3").arg(m_domain).arg(m_code).arg(m_description);
}
