/*
 * Converts host names between Unicode and their "xn--" Punycode form, one dot-separated label at a
 * time. IDNEncodedURLString() cuts the host out of a URL for IDNEncodedHostname(), which
 * normalizes the labels and passes them to punycodeEncode(); IDNDecodedHostname() uses
 * punycodeDecode() for the way back. Encoder and decoder share threshold() and adapt() and must
 * change the bias at the same steps, or the digits lose their meaning. Both return the label they
 * were given when they cannot convert it.
 */
#include "HVIDN.h"

#include <QList>
#include <QStringList>

#include <cstdint>

namespace {

// RFC 3492 parameters.
constexpr uint32_t kBase = 36;
constexpr uint32_t kTMin = 1;
constexpr uint32_t kTMax = 26;
constexpr uint32_t kSkew = 38;
constexpr uint32_t kDamp = 700;
constexpr uint32_t kInitialBias = 72;
constexpr uint32_t kInitialN = 128;
constexpr uint32_t kMaxInt = 0xFFFFFFFFu;

constexpr qsizetype kMaxLabelLength = 1024;
constexpr qsizetype kMaxEncodedLength = 1023;

const QString kPrefix = QStringLiteral("xn--");

// Sets the bias for the next number from the size of the last one. The loop limit is 35 * 26 / 2 =
// 455. For the first number of "bücher", 745 / 700 is 1 and the new bias is 0. numPoints must not
// be zero; the callers pass at least 1.
uint32_t adapt(uint32_t delta, uint32_t numPoints, bool firstTime) {
    delta = firstTime ? delta / kDamp : delta / 2;
    delta += delta / numPoints;
    uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (((kBase - kTMin + 1) * delta) / (delta + kSkew));
}

// The threshold for the digit at position k, held between 1 and 26. With bias 90, position 72
// gives 1, position 108 gives 18 and position 144 gives 26.
uint32_t threshold(uint32_t k, uint32_t bias) {
    if (k <= bias)
        return kTMin;
    if (k >= bias + kTMax)
        return kTMax;
    return k - bias;
}

// Values 0 to 25 are "a" to "z", and 26 to 35 are "0" to "9".
QChar encodeDigit(uint32_t d) {
    return QChar(d < 26 ? char16_t(u'a' + d) : char16_t(u'0' + (d - 26)));
}

// The digit value of a character, or kBase when it is no digit.
uint32_t decodeDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 26;
    if (c >= u'a' && c <= u'z')
        return c - u'a';
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    return kBase;
}

bool isAscii(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return false;
    return true;
}

// Code points a decoded label may not hold: controls, invisible spaces and joiners, format marks,
// surrogates, private use and non-characters.
bool isExcluded(uint32_t c) {
    // The mask test finds the last two code points of any plane, such as 0x1FFFE.
    return (c >= 0x80 && c <= 0x9F) || c == 0xA0 || (c >= 0x2000 && c <= 0x200D) || c == 0x202F ||
           c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFF) || (c >= 0xD800 && c <= 0xDFFF) ||
           (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE ||
           c >= 0xF0000;
}

} // namespace

QString HVIDN::punycodeEncode(const QString& label) {
    if (label.size() > kMaxLabelLength)
        return label;
    // Counting in code points makes a surrogate pair one character, as the arithmetic below
    // requires.
    const QList<uint> input = label.toUcs4();

    QString output;
    auto append = [&output](QChar c) {
        if (output.size() >= kMaxEncodedLength)
            return false;
        output.append(c);
        return true;
    };

    for (uint c : input)
        if (c < 0x80 && !append(QChar(char16_t(c))))
            return label;
    const uint32_t basicCount = uint32_t(output.size());
    // A label that is all ASCII, or empty as after a final dot, needs no encoding and gets no
    // prefix.
    if (basicCount == uint32_t(input.size()))
        return label;
    if (basicCount > 0 && !append(QLatin1Char('-')))
        return label;

    uint32_t n = kInitialN;
    uint32_t delta = 0;
    uint32_t bias = kInitialBias;
    uint32_t handled = basicCount;
    // Each round takes the smallest code point not yet handled and writes one number for each
    // place it occurs. delta counts the steps the decoder must make through code points and insert
    // positions to get there.
    while (handled < uint32_t(input.size())) {
        uint32_t m = kMaxInt;
        for (uint c : input)
            if (c >= n && c < m)
                m = c;
        // Dividing instead of multiplying keeps the test itself from overflowing.
        if (m - n > (kMaxInt - delta) / (handled + 1))
            return label;
        delta += (m - n) * (handled + 1);
        n = m;
        for (uint c : input) {
            if (c < n) {
                if (delta == kMaxInt)
                    return label;
                ++delta;
            }
            if (c == n) {
                // Writes delta with its lowest digit first; a digit below its threshold ends the
                // number. In "bücher" delta is 124 * 6 + 1 = 745, which gives the digits 10, 21
                // and 0, so the label becomes "xn--bcher-kva".
                uint32_t q = delta;
                for (uint32_t k = kBase;; k += kBase) {
                    const uint32_t t = threshold(k, bias);
                    if (q < t)
                        break;
                    if (!append(encodeDigit(t + (q - t) % (kBase - t))))
                        return label;
                    q = (q - t) / (kBase - t);
                }
                if (!append(encodeDigit(q)))
                    return label;
                bias = adapt(delta, handled + 1, handled == basicCount);
                delta = 0;
                ++handled;
            }
        }
        ++delta;
        ++n;
    }
    return kPrefix + output;
}

QString HVIDN::punycodeDecode(const QString& label) {
    if (label.size() < kPrefix.size() || !label.startsWith(kPrefix, Qt::CaseInsensitive) || !isAscii(label))
        return label;
    const QString rest = label.mid(kPrefix.size());
    // The ASCII part may contain hyphens itself, so the last one is the separator.
    const qsizetype dash = rest.lastIndexOf(QLatin1Char('-'));
    const QString digits = dash < 0 ? rest : rest.mid(dash + 1);
    if (digits.isEmpty())
        return label;

    QList<uint32_t> output;
    if (dash > 0)
        for (QChar c : rest.left(dash))
            output.append(c.unicode());

    uint32_t n = kInitialN;
    uint32_t i = 0;
    uint32_t bias = kInitialBias;
    qsizetype in = 0;
    // Each turn reads one number and inserts one character. For "kva" the number is 10 + 21 * 35 =
    // 745; with six places, 745 / 6 = 124 raises n from 128 to 252 ("ü"), and the remainder 1 is
    // its position.
    while (in < digits.size()) {
        const uint32_t oldI = i;
        uint32_t w = 1;
        for (uint32_t k = kBase;; k += kBase) {
            if (in >= digits.size())
                return label; // the integer ends inside its digits
            const uint32_t digit = decodeDigit(digits.at(in++).unicode());
            if (digit >= kBase)
                return label;
            // This test and the one on w come before their multiplications, because a wrapped
            // value would pass unnoticed as another character.
            if (digit > (kMaxInt - i) / w)
                return label;
            i += digit * w;
            const uint32_t t = threshold(k, bias);
            if (digit < t)
                break;
            if (w > kMaxInt / (kBase - t))
                return label;
            w *= kBase - t;
        }
        const uint32_t length = uint32_t(output.size()) + 1;
        // After an insertion i is at least 1, so oldI is 0 just for the first number, matching the
        // encoder's firstTime.
        bias = adapt(i - oldI, length, oldI == 0);
        if (i / length > kMaxInt - n)
            return label;
        n += i / length;
        i %= length;
        // One excluded character leaves the whole label encoded. The upper limit also keeps values
        // beyond Unicode out of the conversion below.
        if (isExcluded(n))
            return label;
        output.insert(i, n);
        ++i;
    }

    const QString decoded =
        QString::fromUcs4(reinterpret_cast<const char32_t*>(output.constData()), output.size());
    // The encoder's host path normalizes first, so a label that changes under normalization would
    // not encode back to the same text; it stays in its encoded form.
    if (decoded.normalized(QString::NormalizationForm_KC) != decoded)
        return label;
    return decoded;
}

QString HVIDN::IDNEncodedHostname(const QString& host) {
    if (isAscii(host))
        return host;
    QStringList labels = host.split(QLatin1Char('.'));
    for (QString& label : labels)
        label = punycodeEncode(label.normalized(QString::NormalizationForm_KC));
    return labels.join(QLatin1Char('.'));
}

QString HVIDN::IDNDecodedHostname(const QString& host) {
    QStringList labels = host.split(QLatin1Char('.'));
    bool changed = false;
    for (QString& label : labels) {
        const QString decoded = punycodeDecode(label);
        if (decoded != label) {
            label = decoded;
            changed = true;
        }
    }
    return changed ? labels.join(QLatin1Char('.')) : host;
}

QString HVIDN::IDNEncodedURLString(const QString& urlString) {
    // Find the host's own span so that only it is rewritten: the same text elsewhere in the URL
    // (a path, a query value) must stay as it is.
    const qsizetype schemeEnd = urlString.indexOf(QLatin1String("://"));
    // Without "://" the text is taken to begin with the host part.
    const qsizetype authorityStart = schemeEnd < 0 ? 0 : schemeEnd + 3;
    qsizetype authorityEnd = urlString.size();
    for (qsizetype p = authorityStart; p < urlString.size(); ++p) {
        const QChar c = urlString.at(p);
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#')) {
            authorityEnd = p;
            break;
        }
    }
    qsizetype hostStart = authorityStart;
    // The last "@" counts, as the user part may hold one too. When authorityEnd is 0 the search
    // starts at -1, meaning the end of the text, so a hit has to be checked against authorityEnd.
    const qsizetype at = urlString.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
    if (at >= authorityStart && at < authorityEnd)
        hostStart = at + 1;
    qsizetype hostEnd = authorityEnd;
    // A ":port" after the host (not a colon inside an IPv6 literal) is no part of the name.
    const qsizetype colon = urlString.lastIndexOf(QLatin1Char(':'), authorityEnd - 1);
    if (colon >= hostStart && colon < authorityEnd) {
        // A "]" after the colon means the colon is inside the brackets: "[::1]" has no port, while
        // "[::1]:80" has one.
        const qsizetype bracket = urlString.indexOf(QLatin1Char(']'), colon);
        bool digitsOnly = bracket < 0 || bracket >= authorityEnd;
        for (qsizetype p = colon + 1; digitsOnly && p < authorityEnd; ++p)
            digitsOnly = urlString.at(p) >= QLatin1Char('0') && urlString.at(p) <= QLatin1Char('9');
        if (digitsOnly)
            hostEnd = colon;
    }
    if (hostEnd <= hostStart)
        return urlString;
    const QString host = urlString.mid(hostStart, hostEnd - hostStart);
    const QString encoded = IDNEncodedHostname(host);
    if (encoded == host)
        return urlString;
    QString result = urlString;
    result.replace(hostStart, hostEnd - hostStart, encoded);
    return result;
}
