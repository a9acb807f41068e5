/*
 * Converts between a map of variants and INI text: read() leaves the parsing to QSettings, while
 * text() builds the bytes itself and leaves the writing to its caller. For each entry, text()
 * escapes the key, turns the value into a string with valueText() and escapes that with
 * appendEscapedString(). The last two depend on each other: valueText() puts serialised bytes
 * behind a prefix such as "@ByteArray(", and appendEscapedString() looks for that prefix to choose
 * between byte escapes and UTF-8.
 */
#include "SettingsFile.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QSettings>
#include <QStringList>

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

// The slash between groups becomes a backslash, and other characters outside the plain set become
// hex: "ui/font size" gives "ui\font%20size", and a code unit above 0xFF such as U+20AC gives
// "%U20AC".
void appendEscapedKey(const QString& key, QByteArray& out) {
    for (const QChar c : key) {
        const char16_t ch = c.unicode();
        if (ch == u'/') {
            out += '\\';
        } else if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') ||
                   ch == u'_' || ch == u'-' || ch == u'.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += kHexDigits[ch / 16];
            out += kHexDigits[ch % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHexDigits[(ch >> shift) & 0xF];
        }
    }
}

bool isHexDigit(char16_t ch) {
    return (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F');
}

void appendEscapedString(const QString& text, QByteArray& out) {
    // The bytes of a serialised value stay Latin-1 escapes; other text is UTF-8.
    const bool utf8 =
        !(text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant(")) ||
          text.startsWith(QLatin1String("@DateTime(")));
    // The buffer already holds the earlier lines, so the start of this value is kept for the
    // quoting at the end.
    const qsizetype start = out.size();
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t ch = c.unicode();
        if (ch == u';' || ch == u',' || ch == u'=')
            needsQuotes = true;
        // A hex digit right after a numeric escape would be read as part of it, so it is escaped
        // as well: U+0001 followed by "5" gives \x1\x35, not \x15. The flag stays set, so a whole
        // run of hex digits is treated this way.
        if (escapeNextIfDigit && isHexDigit(ch)) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case u'\0':
            out += "\\0";
            escapeNextIfDigit = true;
            break;
        case u'\a':
            out += "\\a";
            break;
        case u'\b':
            out += "\\b";
            break;
        case u'\f':
            out += "\\f";
            break;
        case u'\n':
            out += "\\n";
            break;
        case u'\r':
            out += "\\r";
            break;
        case u'\t':
            out += "\\t";
            break;
        case u'\v':
            out += "\\v";
            break;
        case u'"':
        case u'\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1F || (ch >= 0x7F && !utf8)) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else if (utf8) {
                // A character outside the first plane is one pair of surrogates.
                const qsizetype length = c.isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
                // Both halves of a pair are encoded together, since one half alone has no UTF-8
                // form; the index then steps over the second.
                out += QStringView(text).mid(i, length).toUtf8();
                i += length - 1;
            } else {
                out += char(ch);
            }
        }
    }
    // Unquoted, a separator could split or end the value, and a space at either end would be
    // trimmed on reading.
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

QString valueText(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // QLatin1String makes one character of the same number from each byte, so 0xFF stays 0xFF
        // and no byte is lost before the escaping.
        return QLatin1String("@ByteArray(") + QLatin1String(bytes.constData(), bytes.size()) + u')';
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::Float: {
        QString text = value.toString();
        // A single leading @ marks a typed value, so text that starts with one gets a second:
        // "@home" is stored as "@@home".
        if (text.startsWith(u'@'))
            text.prepend(u'@');
        return text;
    }
    default: {
        const bool date = value.typeId() == QMetaType::QDateTime;
        QByteArray bytes;
        {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            // The stream version decides the byte layout, so each form needs the one QSettings
            // uses when it reads that form back.
            stream.setVersion(date ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            stream << value;
        }
        return QLatin1String(date ? "@DateTime(" : "@Variant(") +
               QLatin1String(bytes.constData(), bytes.size()) + u')';
    }
    }
}

} // namespace

namespace SettingsFile {

QVariantMap read(const QString& path) {
    QVariantMap values;
    // Only read: nothing is changed, so QSettings never writes the file.
    const QSettings settings(path, QSettings::IniFormat);
    // Keys in the "General" section come back without a group prefix, so the keys text() writes
    // there keep their names.
    for (const QString& key : settings.allKeys())
        values.insert(key, settings.value(key));
    return values;
}

QByteArray text(const QVariantMap& values) {
    QByteArray out = "[General]\n";
    // The map iterates in key order, so the order of the lines does not depend on when values were
    // set.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        appendEscapedKey(it.key(), out);
        out += '=';
        const QVariant& value = it.value();
        // A list of other than one item is written item by item, as QSettings does.
        if (value.typeId() == QMetaType::QStringList ||
            (value.typeId() == QMetaType::QVariantList && value.toList().size() != 1)) {
            // A string list of one item comes through here and leaves just that item, which reads
            // back as a plain string. A variant list of one takes the other branch and is
            // serialised whole, so it stays a list.
            const QVariantList items = value.toList();
            if (items.isEmpty())
                out += "@Invalid()";
            for (qsizetype i = 0; i < items.size(); ++i) {
                if (i > 0)
                    out += ", ";
                appendEscapedString(valueText(items.at(i)), out);
            }
        } else {
            appendEscapedString(valueText(value), out);
        }
        out += '\n';
    }
    return out;
}

} // namespace SettingsFile
