/*
 * Builds a chapter's debugging text, writing "(null)" for a null title or an empty URL and the
 * start with six decimals, so 12.5 reads 12.500000.
 */
#include "BRChapter.h"

namespace {
QString orNull(const QString& text) {
    return text.isNull() ? QStringLiteral("(null)") : text;
}
QString orNull(const Url& url) {
    return url.isEmpty() ? QStringLiteral("(null)") : url.absoluteString();
}
} // namespace

QString BRChapter::description() const {
    return QStringLiteral("<BRChapter: 0x%1x, \n\ttitle='%2',\n\tstart=%3,\n\tlinkURL=%4,\n\timageURL=%5>")
        .arg(quintptr(this))
        .arg(orNull(m_title))
        .arg(m_time, 0, 'f', 6)
        .arg(orNull(m_linkURL), orNull(m_imageURL));
}
