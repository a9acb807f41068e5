#pragma once

#include "Url.h"

#include <QByteArray>
#include <QList>
#include <QPair>

// A mutable HTTP request for HVHTTPOperation: URL, method, header fields, body and the time-out
// of the transfer. Header field names compare ignoring case.
class HVHTTPRequest {
public:
    using HeaderList = QList<QPair<QByteArray, QByteArray>>;

    static constexpr double kDefaultTimeoutInterval = 60.0;

    HVHTTPRequest() = default;
    explicit HVHTTPRequest(const Url& url, double timeoutInterval = kDefaultTimeoutInterval);

    const Url& url() const { return m_url; }
    void setUrl(const Url& url) { m_url = url; }

    const QByteArray& httpMethod() const { return m_method; }
    void setHTTPMethod(const QByteArray& method) { m_method = method; }

    const QByteArray& httpBody() const { return m_body; }
    void setHTTPBody(const QByteArray& body) { m_body = body; }

    // Seconds without any transfer after which the connection fails; 0 or less means the default.
    double timeoutInterval() const { return m_timeoutInterval; }
    void setTimeoutInterval(double seconds) { m_timeoutInterval = seconds; }

    // The field's value; empty when absent.
    QByteArray valueForHTTPHeaderField(const QByteArray& field) const;
    // Replaces the field (an empty value removes it).
    void setValue(const QByteArray& value, const QByteArray& field);
    // Appends to the field, separated by ", " from what it already holds.
    void addValue(const QByteArray& value, const QByteArray& field);
    void removeValue(const QByteArray& field);
    const HeaderList& allHTTPHeaderFields() const { return m_headers; }

private:
    Url m_url;
    QByteArray m_method = "GET";
    QByteArray m_body;
    double m_timeoutInterval = kDefaultTimeoutInterval;
    HeaderList m_headers;
};
