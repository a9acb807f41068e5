/*
 * Puts quotes around strings and byte arrays, so that an empty value or a trailing blank shows in
 * a GoogleTest failure; URLs and variants print as plain text.
 */
#pragma once

// Readable Qt values in test failure messages.
#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray& b, std::ostream* os) {
    *os << '"' << b.toStdString() << '"';
}
inline void PrintTo(const QUrl& u, std::ostream* os) {
    *os << u.toString().toStdString();
}
inline void PrintTo(const QVariant& v, std::ostream* os) {
    *os << v.toString().toStdString();
}
