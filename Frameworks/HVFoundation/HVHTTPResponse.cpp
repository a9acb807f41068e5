/*
 * Stores the header fields unmerged and combines or parses them on request.
 */
#include "HVHTTPResponse.h"

HVHTTPResponse::HVHTTPResponse(const Url& url, int statusCode, const HeaderList& headers)
    : m_url(url), m_statusCode(statusCode), m_headers(headers) {}

QByteArray HVHTTPResponse::valueForHTTPHeaderField(const QByteArray& field) const {
    QByteArray value;
    // Emptiness of value would not do as the test: "" followed by "a" must give ", a".
    bool found = false;
    for (const auto& header : m_headers) {
        if (header.first.compare(field, Qt::CaseInsensitive) != 0)
            continue;
        if (found)
            value += ", ";
        value += header.second;
        found = true;
    }
    return value;
}

qint64 HVHTTPResponse::expectedContentLength() const {
    const QByteArray text = valueForHTTPHeaderField("Content-Length").trimmed();
    bool ok = false;
    const qint64 length = text.toLongLong(&ok);
    // Repeated lengths join to "5, 5", which fails to parse and gives -1.
    return ok && length >= 0 ? length : -1;
}
