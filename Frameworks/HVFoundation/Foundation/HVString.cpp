#include "HVString.h"

#include "HVHTMLEntities.h"
#include "Url.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

const QString kHVFoundationURLRegexPattern =
    QStringLiteral("\\b(([\\w-]+://?|www[.])[^\\s()<>]+(?:\\([\\w\\d]+\\)|([^[:punct:]\\s]|/)))");

namespace {

// Unicode-aware \w, \s, \b and [:punct:], as the rest of the system writes its patterns for.
QRegularExpression compileRegex(const QString& pattern, quint32 options) {
    QRegularExpression::PatternOptions qtOptions = QRegularExpression::UseUnicodePropertiesOption;
    if (options & kHVRegexCaseInsensitive)
        qtOptions |= QRegularExpression::CaseInsensitiveOption;
    if (options & kHVRegexAllowCommentsAndWhitespace)
        qtOptions |= QRegularExpression::ExtendedPatternSyntaxOption;
    if (options & kHVRegexDotMatchesLineSeparators)
        qtOptions |= QRegularExpression::DotMatchesEverythingOption;
    if (options & kHVRegexAnchorsMatchLines)
        qtOptions |= QRegularExpression::MultilineOption;
    const QString source =
        (options & kHVRegexIgnoreMetacharacters) ? QRegularExpression::escape(pattern) : pattern;
    return QRegularExpression(source, qtOptions);
}

bool isAsciiDigit(QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// "$n" is group n (as many digits as still name a group), "\x" is x; any other "$" is literal.
QString expandTemplate(const QRegularExpressionMatch& match, const QString& replacement, int groups) {
    QString out;
    const qsizetype n = replacement.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = replacement.at(i);
        if (c == QLatin1Char('\\') && i + 1 < n) {
            out += replacement.at(++i);
            continue;
        }
        if (c == QLatin1Char('$') && i + 1 < n && isAsciiDigit(replacement.at(i + 1))) {
            int group = replacement.at(i + 1).digitValue();
            qsizetype j = i + 2;
            while (j < n && isAsciiDigit(replacement.at(j)) &&
                   group * 10 + replacement.at(j).digitValue() <= groups) {
                group = group * 10 + replacement.at(j).digitValue();
                ++j;
            }
            if (group <= groups)
                out += match.captured(group);
            i = j - 1;
            continue;
        }
        out += c;
    }
    return out;
}

// Replaces every match; returns the count, or -1 for a bad pattern (text unchanged).
qint64 replaceAll(QString& text, const QRegularExpression& regex, const QString& replacement) {
    if (!regex.isValid())
        return -1;
    const int groups = regex.captureCount();
    QString out;
    qsizetype last = 0;
    qint64 count = 0;
    auto it = regex.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        out += expandTemplate(match, replacement, groups);
        last = match.capturedEnd();
        ++count;
    }
    if (count > 0) {
        out += QStringView(text).mid(last);
        text = out;
    }
    return count;
}

// XML 1.0 Char: #x9 | #xA | #xD | [#x20-#xD7FF] | [#xE000-#xFFFD] | [#x10000-#x10FFFF].
QString withoutXmlForbiddenCharacters(const QString& text) {
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
            continue;
        }
        if (c.isSurrogate())
            continue;
        if (u < 0x20 && u != 0x9 && u != 0xA && u != 0xD)
            continue;
        if (u == 0xFFFE || u == 0xFFFF)
            continue;
        out += c;
    }
    return out;
}

QString fromCodePoint(char32_t codePoint) {
    const char32_t units[1] = {codePoint};
    return QString::fromUcs4(units, 1);
}

// What "\\s" matches in the system's patterns: the characters QChar counts as spaces, and
// U+180E, which the pattern library still counts as one.
bool isPatternSpace(char16_t u) {
    if (u < 0x80)
        return u == ' ' || (u >= 9 && u <= 13);
    return u == 0x180E || QChar::isSpace(char32_t(u));
}

// A character the HTML stripping copies as it is, with nothing to decide: no markup, mark,
// reference or white space.
bool isPlainTextCharacter(char16_t u) {
    if (u < 0x80) {
        // Everything from "!" on except "#", "&" and "<".
        return u > ' ' && u != '#' && u != '&' && u != '<';
    }
    return !isPatternSpace(u);
}

// The code point of the character reference "&body;", or 0 when it is none: an HTML 4 name, or
// "#" and 1 to 11 decimal digits, or "#x" and hexadecimal digits, naming a character that is
// neither NUL nor a surrogate. The body is at most 12 characters long.
char32_t referencedCodePoint(const QChar* body, qsizetype length) {
    if (body[0] != u'#')
        return HVHTMLEntities::codePointForName(QStringView(body, length));
    const bool hex = length > 1 && (body[1] == u'x' || body[1] == u'X');
    qsizetype i = hex ? 2 : 1;
    if (i >= length)
        return 0;
    char32_t value = 0;
    for (; i < length; ++i) {
        const char16_t d = body[i].unicode();
        int digit;
        if (d >= '0' && d <= '9')
            digit = d - '0';
        else if (hex && d >= 'a' && d <= 'f')
            digit = d - 'a' + 10;
        else if (hex && d >= 'A' && d <= 'F')
            digit = d - 'A' + 10;
        else
            return 0;
        // Saturates above the last code point, so that long numbers stay out of range.
        value = std::min<char32_t>(value * (hex ? 16 : 10) + char32_t(digit), 0x110000);
    }
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return value;
}

// Replaces each character reference by its character, in place (a reference is never shorter
// than the one or two code units it stands for); returns the new length. Unknown or malformed
// references stay as they are.
qsizetype decodeReferencesInPlace(QChar* text, qsizetype n) {
    qsizetype out = 0;
    for (qsizetype i = 0; i < n;) {
        if (text[i] == u'&') {
            // The longest HTML 4 name has 8 letters; a hexadecimal reference up to 10FFFF needs
            // "#x" and at most 6 digits, with room for leading zeros.
            const qsizetype limit = std::min(n, i + 14);
            qsizetype semicolon = i + 1;
            while (semicolon < limit && text[semicolon] != u';')
                ++semicolon;
            const qsizetype bodyLength = semicolon - i - 1;
            if (semicolon < limit && bodyLength >= 1) {
                if (const char32_t codePoint = referencedCodePoint(text + i + 1, bodyLength)) {
                    if (QChar::requiresSurrogates(codePoint)) {
                        text[out++] = QChar(QChar::highSurrogate(codePoint));
                        text[out++] = QChar(QChar::lowSurrogate(codePoint));
                    } else {
                        text[out++] = QChar(char16_t(codePoint));
                    }
                    i = semicolon + 1;
                    continue;
                }
            }
        }
        text[out++] = text[i++];
    }
    return out;
}

// "<p>" and "<br>" in any case: the markup that stands for a break between words. Its length at
// position i, or 0.
qsizetype breakTagLength(const QChar* text, qsizetype n, qsizetype i) {
    auto lower = [&](qsizetype at) { return at < n ? char16_t(text[at].unicode() | 0x20) : char16_t(0); };
    if (lower(i + 1) == u'p' && i + 2 < n && text[i + 2] == u'>')
        return 3;
    if (lower(i + 1) == u'b' && lower(i + 2) == u'r' && i + 3 < n && text[i + 3] == u'>')
        return 4;
    return 0;
}

// The ">" that closes a tag whose "<" stands before `from`, or -1. A break tag inside it is a
// break, not the tag's end.
qsizetype tagEnd(const QChar* text, qsizetype n, qsizetype from) {
    for (qsizetype j = from; j < n;) {
        if (text[j] == u'>')
            return j;
        const qsizetype length = text[j] == u'<' ? breakTagLength(text, n, j) : 0;
        j += length ? length : 1;
    }
    return -1;
}

// A line feed counts as six marks: stripped text keeps its line feeds by carrying them through
// tag removal as "######", so a run of marks of either origin comes back as one line feed for
// every six, followed by the remaining marks.
constexpr int kLineFeedMarks = 6;

// The writing end of the HTML stripping: the marks turned back into line feeds, then runs of
// two or more spaces folded into one space (a single space character stays as it is).
class StrippedTextWriter {
public:
    explicit StrippedTextWriter(QChar* out) : m_out(out) {}

    void addMarks(qsizetype count) { m_marks += count; }
    void put(QChar c) {
        flushMarks();
        fold(c);
    }
    // A run of characters without "&", marks or white space other than single spaces between
    // them: what put() does for each of them, in one copy (`from` may be where the run is
    // written, or after it).
    void putRun(const QChar* from, qsizetype count) {
        flushMarks();
        flushSpaces();
        std::memmove(static_cast<void*>(m_out + m_length), from, size_t(count) * sizeof(QChar));
        m_length += count;
    }
    void finish() {
        flushMarks();
        flushSpaces();
    }
    qsizetype length() const { return m_length; }
    bool sawAmpersand() const { return m_sawAmpersand; }

private:
    void flushMarks() {
        if (m_marks == 0)
            return;
        const qsizetype marks = m_marks;
        m_marks = 0;
        for (qsizetype k = 0; k < marks / kLineFeedMarks; ++k)
            fold(u'\n');
        for (qsizetype k = 0; k < marks % kLineFeedMarks; ++k)
            fold(u'#');
    }
    void fold(QChar c) {
        if (isPatternSpace(c.unicode())) {
            if (m_spaces++ == 0)
                m_firstSpace = c;
            return;
        }
        flushSpaces();
        m_sawAmpersand = m_sawAmpersand || c == u'&';
        m_out[m_length++] = c;
    }
    void flushSpaces() {
        if (m_spaces == 1)
            m_out[m_length++] = m_firstSpace;
        else if (m_spaces > 1)
            m_out[m_length++] = u' ';
        m_spaces = 0;
    }

    QChar* m_out;
    qsizetype m_length = 0;
    qsizetype m_marks = 0;
    qsizetype m_spaces = 0;
    QChar m_firstSpace;
    bool m_sawAmpersand = false;
};

QString escapeRun(QByteArrayView bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    QString out;
    for (char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        out += QLatin1Char('%');
        out += QLatin1Char(kHex[b >> 4]);
        out += QLatin1Char(kHex[b & 0xF]);
    }
    return out;
}

// The characters a URL may hold unescaped: ASCII letters, digits and RFC 2396's marks and
// reserved characters.
bool isUrlSafeAscii(char32_t c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return c < 128 && QLatin1String("!$&'()*+,-./:;=?@_~").contains(QLatin1Char(char(c)));
}

} // namespace

QString uuid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString realHomeDirectory() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_dir && result->pw_dir[0])
        return QString::fromLocal8Bit(result->pw_dir);
    return QDir::homePath();
}

QString stringByStrippingHTML(const QString& html) {
    return stringByStrippingHTML(QString(html));
}

QString stringByStrippingHTML(QString&& html) {
    const qsizetype n = html.size();
    const QChar* in = html.constData();
    // Most titles and summaries hold no markup, no entity and no run of white space: only the
    // trimming applies, without a copy.
    bool plain = true;
    for (qsizetype i = 0; i < n && plain; ++i) {
        const char16_t u = in[i].unicode();
        if (isPlainTextCharacter(u))
            continue;
        plain = u != '<' && u != '&' && u != '#' &&
                !(i + 1 < n && isPatternSpace(u) && isPatternSpace(in[i + 1].unicode()));
    }
    if (plain)
        return std::move(html).trimmed();

    // The result is never longer than the markup, and no rule below writes ahead of what it has
    // read: a text nobody else holds is stripped where it is.
    QString result;
    if (html.isDetached())
        result = std::move(html);
    else
        result = QString(n, Qt::Uninitialized);
    QChar* out = result.data(); // the same characters as `in` when stripped in place
    StrippedTextWriter writer(out);
    // Once a "<" finds no ">" after it, no later one can.
    bool tagsCanClose = true;
    for (qsizetype i = 0; i < n;) {
        const QChar c = in[i];
        if (isPlainTextCharacter(c.unicode())) {
            // Words with single spaces between them stay as they are.
            qsizetype end = i + 1;
            for (;;) {
                if (end < n && isPlainTextCharacter(in[end].unicode()))
                    ++end;
                else if (end + 1 < n && in[end] == u' ' && isPlainTextCharacter(in[end + 1].unicode()))
                    end += 2;
                else
                    break;
            }
            writer.putRun(in + i, end - i);
            i = end;
            continue;
        }
        if (c == u'\n' || c == u'#') {
            writer.addMarks(c == u'#' ? 1 : kLineFeedMarks);
            ++i;
            continue;
        }
        if (c == u'<') {
            if (const qsizetype length = breakTagLength(in, n, i)) {
                writer.put(u' ');
                i += length;
                continue;
            }
            if (tagsCanClose) {
                const qsizetype close = tagEnd(in, n, i + 1);
                if (close >= 0) {
                    writer.put(u' ');
                    i = close + 1;
                    continue;
                }
                tagsCanClose = false;
            }
        }
        writer.put(c);
        ++i;
    }
    writer.finish();

    qsizetype begin = 0, end = writer.length();
    while (begin < end && out[begin].isSpace())
        ++begin;
    while (end > begin && out[end - 1].isSpace())
        --end;
    if (begin > 0)
        std::memmove(static_cast<void*>(out), out + begin, size_t(end - begin) * sizeof(QChar));
    qsizetype length = end - begin;
    if (writer.sawAmpersand())
        length = decodeReferencesInPlace(out, length);
    result.truncate(length);
    return result;
}

QString stringByDecodingHTMLEntities(const QString& text) {
    if (!text.contains(QLatin1Char('&')))
        return text;
    QString out = text;
    out.truncate(decodeReferencesInPlace(out.data(), out.size()));
    return out;
}

QString stringByEncodingHTMLEntities(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (char32_t c : text.toUcs4()) {
        const QLatin1String name = HVHTMLEntities::nameForCodePoint(c);
        if (name.isEmpty())
            out += fromCodePoint(c);
        else
            out += QLatin1Char('&') + name + QLatin1Char(';');
    }
    return out;
}

QString stringByEncodingStandardHTMLEntities(const QString& text) {
    return stringByEncodingStandardHTMLEntitiesIncludingWhitespaces(text, false);
}

QString stringByEncodingStandardHTMLEntitiesIncludingWhitespaces(const QString& text,
                                                                 bool includingWhitespaces) {
    QString out = withoutXmlForbiddenCharacters(text);
    // The ampersand first, so the entities written after it are not escaped again.
    out.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    out.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    out.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    out.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
    out.replace(QChar(0x2019), QStringLiteral("&apos;"));
    out.replace(QLatin1Char('"'), QStringLiteral("&quot;"));
    if (includingWhitespaces) {
        out = out.trimmed();
        out.replace(QLatin1Char('\n'), QStringLiteral("</br>"));
    }
    return out;
}

QString stringByEscapingCharactersInString(const QString& text, const QString& characters, quint32 encoding) {
    if (text.isNull())
        return QString();
    if (encoding != kHVStringEncodingUTF8 && encoding != kHVStringEncodingISOLatin1 &&
        encoding != kHVStringEncodingASCII)
        return QString();
    QString out = QLatin1String("");
    out.reserve(text.size());
    const QList<uint> codePoints = text.toUcs4();
    for (char32_t c : codePoints) {
        if (isUrlSafeAscii(c) && !characters.contains(QChar(char16_t(c)))) {
            out += QChar(char16_t(c));
            continue;
        }
        QByteArray bytes;
        switch (encoding) {
        case kHVStringEncodingUTF8:
            bytes = fromCodePoint(c).toUtf8();
            break;
        case kHVStringEncodingISOLatin1:
            if (c > 0xFF)
                return QString();
            bytes.append(char(c));
            break;
        case kHVStringEncodingASCII:
            if (c > 0x7F)
                return QString();
            bytes.append(char(c));
            break;
        }
        out += escapeRun(bytes);
    }
    return out;
}

QString stringByEscapingCharactersInString(const QString& text, const QString& characters) {
    return stringByEscapingCharactersInString(text, characters, kHVStringEncodingUTF8);
}

QString stringByEscapingPath(const QString& text) {
    return stringByEscapingCharactersInString(text, QStringLiteral(" "));
}

QString stringByEscapingStandardCharacters(const QString& text) {
    return stringByEscapingCharactersInString(text, QStringLiteral("!$&'()*+,-./:;=?@_~"));
}

QString MD5Hash(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

QString stringByReplacingOccurrencesOfRegex(const QString& text, const QString& pattern,
                                            const QString& replacement) {
    QString out = text;
    if (replaceAll(out, compileRegex(pattern, kHVRegexCaseInsensitive), replacement) < 0)
        return QString();
    return out;
}

QString stringByMatchingRegex(const QString& text, const QString& pattern, quint32 capture) {
    const QRegularExpression regex = compileRegex(pattern, 0);
    if (!regex.isValid() || capture > quint32(regex.captureCount()))
        return QString();
    const QRegularExpressionMatch match = regex.match(text);
    if (!match.hasMatch() || match.capturedStart(int(capture)) < 0)
        return QString();
    const QString captured = match.captured(int(capture));
    // A group that matched the empty text did take part: an empty result, not nothing.
    return captured.isNull() ? QLatin1String("") : captured;
}

quint32 numberOfMatchesUsingRegex(const QString& text, const QString& pattern) {
    const QRegularExpression regex = compileRegex(pattern, 0);
    if (!regex.isValid())
        return 0;
    quint32 count = 0;
    for (auto it = regex.globalMatch(text); it.hasNext(); it.next())
        ++count;
    return count;
}

QString tailTruncatedStringWithMaxLength(const QString& text, qint64 maxLength) {
    if (maxLength < 0 || text.size() <= maxLength)
        return text;
    qsizetype cut = qsizetype(maxLength);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(cut);
    if (!graphemes.isAtBoundary()) {
        const qsizetype next = graphemes.toNextBoundary();
        cut = next < 0 ? text.size() : next;
    }
    return text.left(cut) + QChar(0x2026);
}

int naturalCaseInsensitiveCompare(const QString& text, const QString& other) {
    static const QLatin1String kArticles[] = {
        QLatin1String("the "), QLatin1String("a "),   QLatin1String("this "), QLatin1String("that "),
        QLatin1String("der "), QLatin1String("die "), QLatin1String("das "),  QLatin1String("le "),
        QLatin1String("la "),  QLatin1String("l'"),   QLatin1String("los "),  QLatin1String("las "),
        QLatin1String("san "),
    };
    auto withoutArticle = [](const QString& s) {
        QString lower = s.toLower();
        for (const QLatin1String& article : kArticles)
            if (lower.startsWith(article))
                return lower.mid(article.size());
        return lower;
    };
    const int result = QString::compare(withoutArticle(text), withoutArticle(other), Qt::CaseInsensitive);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

bool caseInsensitiveEquals(const QString& text, const QString& other) {
    return !other.isNull() && QString::compare(text, other, Qt::CaseInsensitive) == 0;
}

quint32 replaceOccurrencesOfRegex(QString& text, const QString& pattern, const QString& replacement,
                                  quint32 options) {
    const qint64 count = replaceAll(text, compileRegex(pattern, options), replacement);
    return count < 0 ? 0 : quint32(count);
}

QString hyperlinkFromString(const QString& text, const Url& url) {
    return QStringLiteral("<a href=\"%1\" style=\"color: #0000ff; text-decoration: underline\">%2</a>")
        .arg(url.absoluteString().toHtmlEscaped(), text.toHtmlEscaped());
}
