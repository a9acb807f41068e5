/*
 * Converts between bytes and Base64 text and computes MD5 digests. Both directions work in 24-bit
 * groups, three bytes against four characters of six bits. The encoders share the version with a
 * line length, and the digest texts are built on MD5Data().
 */
#include "HVData.h"

#include "HVString.h"

#include <QCryptographicHash>

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

std::optional<QByteArray> dataWithBase64EncodedString(const QString& text) {
    if (text.isNull())
        return std::nullopt;
    // Empty but not null, so text that decodes to nothing still differs from a null text.
    QByteArray out("");
    // The whole text is checked before any decoding, so one non-ASCII character also discards the
    // valid groups ahead of it.
    for (QChar c : text)
        if (c.unicode() > 0x7F)
            return out;
    const QByteArray ascii = text.toLatin1();
    out.reserve(ascii.size() * 3 / 4);
    quint32 bits = 0;
    int pending = 0;
    for (char c : ascii) {
        if (c == '=') {
            // A padded final group: two values carry one byte, three carry two. A lone value
            // carries less than a byte and is dropped.
            if (pending == 2)
                out.append(char(bits >> 4));
            else if (pending == 3) {
                // Three values hold 18 bits, of which the top 16 are the two bytes. "TWE=" gives
                // 19, 22 and 4, together 79236; shifted by 10 that is 77 ("M"), and the low byte
                // after a shift by 2 is 97 ("a").
                out.append(char(bits >> 10));
                out.append(char(bits >> 2));
            }
            return out;
        }
        const int value = base64Value(c);
        if (value < 0)
            continue;
        bits = (bits << 6) | quint32(value);
        if (++pending == 4) {
            out.append(char(bits >> 16));
            out.append(char(bits >> 8));
            out.append(char(bits));
            bits = 0;
            pending = 0;
        }
    }
    return out;
}

QString stringFromBase64EncodedData(const QByteArray& data) {
    return stringFromBase64EncodedDataWithLineLength(data, 0);
}

QString stringFromBase64EncodedDataWithLineLength(const QByteArray& data, qint64 lineLength) {
    QByteArray out;
    out.reserve((data.size() + 2) / 3 * 4 + (lineLength > 0 ? data.size() / lineLength + 1 : 0));
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype size = data.size();
    qint64 lineCount = 0;
    for (qsizetype i = 0; i < size; i += 3) {
        const qsizetype remaining = size - i;
        // Missing bytes count as zero. The single byte 4D makes 4D0000, whose first two values are
        // 19 and 16, so the text is "TQ==".
        const quint32 group = (quint32(bytes[i]) << 16) | (remaining > 1 ? quint32(bytes[i + 1]) << 8 : 0) |
                              (remaining > 2 ? quint32(bytes[i + 2]) : 0);
        out.append(kAlphabet[(group >> 18) & 0x3F]);
        out.append(kAlphabet[(group >> 12) & 0x3F]);
        out.append(remaining > 1 ? kAlphabet[(group >> 6) & 0x3F] : '=');
        out.append(remaining > 2 ? kAlphabet[group & 0x3F] : '=');
        lineCount += 4;
        // A full last line gets its line feed too: three bytes with a line length of 4 give five
        // characters.
        if (lineLength > 0 && lineCount >= lineLength) {
            out.append('\n');
            lineCount = 0;
        }
    }
    // Makes empty data an empty text, not a null one, which the decoder would answer with nothing.
    return out.isEmpty() ? QLatin1String("") : QString::fromLatin1(out);
}

QString MD5Hash(const QByteArray& data) {
    return QString::fromLatin1(MD5Data(data).toHex());
}

QByteArray MD5Data(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

QString MD5Hash(const char* text) {
    // The bytes end at the first zero byte.
    return MD5Hash(QByteArray(text));
}
