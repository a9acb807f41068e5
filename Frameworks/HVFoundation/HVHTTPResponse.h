#pragma once

#include "Url.h"

#include <QByteArray>
#include <QList>
#include <QPair>

// The status and header fields of one HTTP response, and the URL that was asked for. A
// default-constructed response stands for "no response".
class HVHTTPResponse {
public:
    using HeaderList = QList<QPair<QByteArray, QByteArray>>;

    HVHTTPResponse() = default;
    HVHTTPResponse(const Url& url, int statusCode, const HeaderList& headers);

    bool isNull() const { return m_statusCode == 0; }

    const Url& url() const { return m_url; }
    int statusCode() const { return m_statusCode; }
    const HeaderList& allHeaderFields() const { return m_headers; }
    // The field's value (repeated fields joined by ", "), names compared ignoring case; empty when absent.
    QByteArray valueForHTTPHeaderField(const QByteArray& field) const;
    // The announced Content-Length, or -1 when unknown.
    qint64 expectedContentLength() const;

private:
    Url m_url;
    int m_statusCode = 0;
    HeaderList m_headers;
};
