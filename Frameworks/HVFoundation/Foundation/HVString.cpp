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

// Reads "&...;" at position i (text[i] == '&'): the decoded character and the reference's length.
bool decodeReference(QStringView text, qsizetype i, QString* decoded, qsizetype* length) {
    const qsizetype semicolon = text.indexOf(QLatin1Char(';'), i + 1);
    // The longest HTML 4 name has 8 letters; a hexadecimal reference up to 10FFFF needs "#x" and
    // at most 6 digits, with room for leading zeros.
    if (semicolon < 0 || semicolon - i - 1 < 1 || semicolon - i - 1 > 12)
        return false;
    const QStringView body = text.mid(i + 1, semicolon - i - 1);
    char32_t codePoint = 0;
    if (body.startsWith(QLatin1Char('#'))) {
        const bool hex =
            body.size() > 1 && (body.at(1) == QLatin1Char('x') || body.at(1) == QLatin1Char('X'));
        const QStringView digits = body.mid(hex ? 2 : 1);
        if (digits.isEmpty())
            return false;
        bool ok = false;
        const qulonglong value = digits.toULongLong(&ok, hex ? 16 : 10);
        // toULongLong accepts signs and blanks; a reference does not.
        for (QChar d : digits)
            if (!(isAsciiDigit(d) || (hex && QStringView(u"abcdefABCDEF").contains(d))))
                return false;
        if (!ok || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        codePoint = char32_t(value);
    } else {
        codePoint = HVHTMLEntities::codePointForName(body);
        if (codePoint == 0)
            return false;
    }
    *decoded = fromCodePoint(codePoint);
    *length = semicolon - i + 1;
    return true;
}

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
    QString text = html;
    text.replace(QStringLiteral("<p>"), QStringLiteral(" "), Qt::CaseInsensitive);
    text.replace(QStringLiteral("<br>"), QStringLiteral(" "), Qt::CaseInsensitive);
    // Line feeds out of the way, so the tag pattern also removes tags spanning lines.
    text.replace(QLatin1Char('\n'), QStringLiteral("######"));
    // Compiled once per thread: feed readers strip every title and summary.
    thread_local const QRegularExpression tag =
        compileRegex(QStringLiteral("<.*?>"), kHVRegexCaseInsensitive);
    thread_local const QRegularExpression spaces =
        compileRegex(QStringLiteral("\\s\\s+"), kHVRegexCaseInsensitive);
    replaceAll(text, tag, QStringLiteral(" "));
    text.replace(QStringLiteral("######"), QStringLiteral("\n"));
    replaceAll(text, spaces, QStringLiteral(" "));
    return stringByDecodingHTMLEntities(text.trimmed());
}

QString stringByDecodingHTMLEntities(const QString& text) {
    if (!text.contains(QLatin1Char('&')))
        return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            QString decoded;
            qsizetype length = 0;
            if (decodeReference(text, i, &decoded, &length)) {
                out += decoded;
                i += length - 1;
                continue;
            }
        }
        out += text.at(i);
    }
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
