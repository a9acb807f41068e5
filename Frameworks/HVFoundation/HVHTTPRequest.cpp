/*
 * Keeps the header fields as an ordered list of name and value pairs, searched from the front with
 * names compared through sameField.
 */
#include "HVHTTPRequest.h"

#include <algorithm>

namespace {
bool sameField(const QByteArray& a, const QByteArray& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

HVHTTPRequest::HVHTTPRequest(const Url& url, double timeoutInterval)
    : m_url(url), m_timeoutInterval(timeoutInterval) {}

QByteArray HVHTTPRequest::valueForHTTPHeaderField(const QByteArray& field) const {
    for (const auto& header : m_headers)
        if (sameField(header.first, field))
            return header.second;
    return {};
}

void HVHTTPRequest::setValue(const QByteArray& value, const QByteArray& field) {
    // Removing first clears every spelling of the name, so one entry remains, now at the end of
    // the list.
    removeValue(field);
    if (!value.isEmpty())
        m_headers.append(qMakePair(field, value));
}

void HVHTTPRequest::addValue(const QByteArray& value, const QByteArray& field) {
    for (auto& header : m_headers) {
        if (sameField(header.first, field)) {
            // Adding "gzip" to "br" gives "br, gzip" under the name as first spelt.
            header.second += ", " + value;
            return;
        }
    }
    m_headers.append(qMakePair(field, value));
}

void HVHTTPRequest::removeValue(const QByteArray& field) {
    m_headers.removeIf([&](const auto& header) { return sameField(header.first, field); });
}
