/*
 * Formats a category as text, nesting its parent's description.
 */
#include "BRCategory.h"

QString BRCategory::description() const {
    // Title and parent share one arg call, so "%3" inside a title stays literal.
    return QStringLiteral("<BRCategory: 0x%1x, title='%2', parent=%3>")
        .arg(quintptr(this))
        .arg(m_title.isNull() ? QStringLiteral("(null)") : m_title,
             m_parent ? m_parent->description() : QStringLiteral("(null)"));
}
