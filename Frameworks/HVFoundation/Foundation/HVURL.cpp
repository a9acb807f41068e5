/*
 * Parses, edits and compares URLs, cutting and joining the text itself where it can so that the
 * untouched part keeps its exact spelling. Both parsers prepare the text, one by refusing bad
 * characters and the other by escaping them, then try three steps in order: a plain web address is
 * taken as text, a strict QUrl parse judges the rest, and a relative reference is resolved against
 * the base. The editing functions find their span in the text and return the argument itself when
 * there is nothing to change. Only equivalence, prettyString and the user name removal consult
 * QUrl's parts, and no state is shared beyond constant tables.
 */
#include "HVURL.h"

#include "HVString.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringList>
#include <QUrl>

#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Only the characters a URL may hold as they stand: printable ASCII without the ones that must
// always be escaped, "%" only as the start of an escape, and one "#" at most.
bool holdsOnlyUrlCharacters(const QString& text) {
    static const QString forbidden = QStringLiteral("\"<>\\^`{|} ");
    bool seenHash = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Control characters count as forbidden too, so a tab or line break in the middle of the
        // text refuses it; trimming has only dealt with the ends.
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || forbidden.contains(c))
            return false;
        // The length test comes first so that the two look-aheads stay inside the text: in "a%4"
        // the "%" is at 1 and 1 + 2 reaches the size 3, so it is refused unread.
        if (c == QLatin1Char('%') &&
            (i + 2 >= text.size() || !isHexDigit(text.at(i + 1)) || !isHexDigit(text.at(i + 2))))
            return false;
        if (c == QLatin1Char('#')) {
            if (seenHash)
                return false;
            seenHash = true;
        }
    }
    return true;
}

// The span of the query in a URL text: after the first "?" up to the fragment's "#". False when
// the URL has no query (a "?" inside the fragment does not count).
bool querySpan(const QString& text, qsizetype* questionMark, qsizetype* end) {
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    const qsizetype mark = text.indexOf(QLatin1Char('?'));
    // The span starts at the "?" itself, so a caller that wants only the query text adds one.
    // "x?a=1#f" gives 1 and 5, while "x#b?c" has its "?" after the "#" and gives false with both
    // outputs untouched.
    if (mark < 0 || (hash >= 0 && mark > hash))
        return false;
    *questionMark = mark;
    *end = hash < 0 ? text.size() : hash;
    return true;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // The negative result doubles as the validity test for an escape's digits.
    return -1;
}

// Percent-decodes a query value as UTF-8, or as ISO Latin-1 when the bytes are no UTF-8. False on a
// malformed escape, which neither encoding can read.
bool decodeQueryValue(const QString& value, QString* decoded) {
    const QByteArray input = value.toUtf8(); // escapes are ASCII, so they survive as they are
    QByteArray bytes;
    bytes.reserve(input.size());
    bool escaped = false;
    for (qsizetype i = 0; i < input.size(); ++i) {
        if (input.at(i) != '%') {
            bytes.append(input.at(i));
            continue;
        }
        if (i + 2 >= input.size() || hexValue(input.at(i + 1)) < 0 || hexValue(input.at(i + 2)) < 0)
            return false;
        // "%C3" becomes 12 * 16 + 3 = 195, one byte that may be just part of a UTF-8 character,
        // which is why bytes are gathered first and decoded together.
        bytes.append(char(hexValue(input.at(i + 1)) * 16 + hexValue(input.at(i + 2))));
        i += 2;
        escaped = true;
    }
    if (!escaped) {
        *decoded = value;
        return true;
    }
    // Stateless makes a character cut off at the end count as an error instead of being held back
    // for a next call. The conversion runs while the string is built, so hasError has an answer
    // only after that.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (!utf8.hasError()) {
        *decoded = text;
        return true;
    }
    // Latin-1: each escape is one character; the characters written as they are stay.
    QString latin;
    // This pass reads the original characters, not the bytes, and needs no checks because the
    // first loop has already verified the escapes. "%E9" is 14 * 16 + 9 = 233, which is "é".
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == QLatin1Char('%')) {
            latin.append(QChar(char16_t(hexValue(char(value.at(i + 1).unicode())) * 16 +
                                        hexValue(char(value.at(i + 2).unicode())))));
            i += 2;
        } else {
            latin.append(value.at(i));
        }
    }
    *decoded = latin;
    return true;
}

// Whether file names under the path ignore case: a file system that folds case throughout, or an
// ext4/f2fs folder marked to fold case.
bool namesIgnoreCase(const QString& path) {
    QFileInfo info(path);
    // A path that does not exist yet is judged by its nearest existing ancestor. The root is its
    // own parent, which ends the climb.
    while (!info.exists()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath())
            return false;
        info.setFile(parent);
    }
    // The fold flag belongs to a folder, so a file is judged by the folder that holds it.
    const QByteArray folder = QFile::encodeName(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
    struct statfs fs {};
    if (statfs(folder.constData(), &fs) == 0) {
        constexpr unsigned long kMsdos = 0x4d44, kExfat = 0x2011BAB0, kHfsPlus = 0x482b;
        const auto type = static_cast<unsigned long>(fs.f_type);
        if (type == kMsdos || type == kExfat || type == kHfsPlus)
            return true;
    }
#ifdef FS_CASEFOLD_FL
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        int flags = 0;
        // A file system that does not support the flag query fails the ioctl, and that counts as
        // case-sensitive.
        const bool folds = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL);
        ::close(fd);
        return folds;
    }
#endif
    return false;
}

bool sameComponent(const QString& a, const QString& b, Qt::CaseSensitivity cs) {
    // A missing part and an empty one count as equal.
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() == b.isEmpty();
    return a.compare(b, cs) == 0;
}

} // namespace

namespace {

// Whether a text is a plain absolute web address that QUrl's strict reading accepts as it is: "http"
// or "https", a host of ASCII letters, digits and hyphens (no international name, no address in
// brackets), an optional port, and a path, query and fragment of the characters an address may
// hold unescaped or as valid escapes. Such an address is kept as text; its parts are read when
// first asked for, which most addresses of a feed never are. Anything else goes through QUrl.
bool isPlainWebAddress(QStringView text) {
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    qsizetype i = 0;
    if (n > 7 && s[0] == 'h' && s[1] == 't' && s[2] == 't' && s[3] == 'p')
        i = 4;
    else
        return false;
    if (s[i] == 's')
        ++i;
    if (i + 3 > n || s[i] != ':' || s[i + 1] != '/' || s[i + 2] != '/')
        return false;
    i += 3;
    auto isAlnum = [](char16_t c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    const qsizetype hostStart = i;
    for (;;) {
        // One label: letters, digits and inner hyphens, not an international name's "xn--".
        const qsizetype labelStart = i;
        // An empty label ends the attempt, so "a..b" and a host with a final dot go to QUrl.
        if (i >= n || !isAlnum(s[i]))
            return false;
        while (i < n && (isAlnum(s[i]) || s[i] == '-'))
            ++i;
        if (s[i - 1] == '-' || i - labelStart > 63)
            return false;
        // Setting bit 0x20 lower-cases an ASCII letter, so "XN--" is caught as well as "xn--".
        if (i - labelStart >= 4 && (s[labelStart] | 0x20) == 'x' && (s[labelStart + 1] | 0x20) == 'n' &&
            s[labelStart + 2] == '-' && s[labelStart + 3] == '-')
            return false;
        if (i < n && s[i] == '.') {
            ++i;
            continue;
        }
        break;
    }
    if (i - hostStart > 253)
        return false;
    if (i < n && s[i] == ':') {
        const qsizetype portStart = ++i;
        int port = 0;
        // Five digits at most keep the number below 100000, far from overflow. With ":123456" the
        // loop stops before the "6", which the test after the port then refuses.
        while (i < n && s[i] >= '0' && s[i] <= '9' && i - portStart < 5)
            port = port * 10 + (s[i++] - '0');
        if (i == portStart || port > 65535)
            return false;
    }
    // An address with a user name also ends here or at the port, since "@" may not follow the
    // host, so it is left to QUrl.
    if (i < n && s[i] != '/' && s[i] != '?' && s[i] != '#')
        return false;
    bool fragment = false;
    for (; i < n; ++i) {
        const char16_t c = s[i];
        if (isAlnum(c))
            continue;
        switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
        case ':':
        case '@':
        case '/':
        case '?':
            continue;
        case '#':
            if (fragment)
                return false;
            fragment = true;
            continue;
        case '%':
            if (i + 2 >= n || !isHexDigit(QChar(s[i + 1])) || !isHexDigit(QChar(s[i + 2])))
                return false;
            i += 2;
            continue;
        // False means only "not plain": brackets, for example, still get their hearing from QUrl
        // in the callers.
        default:
            return false;
        }
    }
    return true;
}

} // namespace

Url URLWithInsecureString(const QString& text) {
    // With an empty base a relative reference comes back unresolved, as written.
    return URLWithInsecureString(text, Url());
}

Url URLWithInsecureString(const QString& text, const Url& base) {
    if (text.isNull())
        return Url();
    // Trimming has to come before the replacement, or blanks at the ends would turn into "%20" and
    // stay: " a b " must give "a%20b".
    QString cleaned = text.trimmed();
    cleaned.replace(QLatin1Char(' '), QLatin1String("%20"));
    if (cleaned.isEmpty() || !holdsOnlyUrlCharacters(cleaned))
        return Url();
    // A plain address has a scheme, so the base cannot matter and both the parse and the resolving
    // are skipped.
    if (isPlainWebAddress(cleaned))
        return Url(cleaned);
    const QUrl reference(cleaned, QUrl::StrictMode);
    if (!reference.isValid())
        return Url();
    if (base.isEmpty() || !reference.scheme().isEmpty())
        return Url::withParts(cleaned, reference);
    const QUrl resolved = base.toQUrl().resolved(reference);
    return resolved.isValid() ? Url(resolved) : Url();
}

namespace {

// The printable ASCII characters a browser escapes in an address.
constexpr auto kNeverInUrls = [] {
    // The table covers ASCII only, so a byte of 0x80 or more must be ruled out before the lookup.
    std::array<bool, 128> table{};
    for (char c : std::string_view("\"<>\\^`{|}"))
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

} // namespace

Url URLWithBrowserString(const QString& text, const Url& base) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return Url();
    const QByteArray bytes = trimmed.toUtf8();
    auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    static const char kHex[] = "0123456789ABCDEF";
    QByteArray escaped;
    escaped.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // A "%" that starts no valid escape is itself escaped, so "100%" becomes "100%25", while
        // "%41" stays and is not escaped twice.
        const bool strayPercent =
            c == '%' && !(i + 2 < bytes.size() && isHex(bytes[i + 1]) && isHex(bytes[i + 2]));
        // The order matters: the range test short-circuits before the table is indexed. The two
        // nibbles then give the digits, so "|" (0x7C) becomes "%7C" and the two UTF-8 bytes of "é"
        // become "%C3%A9".
        if (c <= 0x20 || c >= 0x7F || strayPercent || kNeverInUrls[c]) {
            escaped += '%';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 0xF];
        } else {
            escaped += char(c);
        }
    }
    const QString cleaned = QString::fromLatin1(escaped);
    if (isPlainWebAddress(cleaned))
        return Url(cleaned);
    const QUrl reference(cleaned, QUrl::StrictMode);
    if (!reference.isValid())
        return Url();
    if (!reference.scheme().isEmpty() || base.isEmpty())
        return Url::withParts(cleaned, reference);
    const QUrl resolved = base.toQUrl().resolved(reference);
    // A base that is itself relative can resolve to something valid without a scheme; that gives
    // an empty Url here, unlike in URLWithInsecureString.
    return resolved.isValid() && !resolved.scheme().isEmpty() ? Url(resolved) : Url();
}

Url URLByDeletingUsernameAndPassword(const Url& url) {
    const QUrl parsed = url.toQUrl();
    if (parsed.scheme().isEmpty() || parsed.host().isEmpty() ||
        (parsed.userName().isEmpty() && parsed.password().isEmpty()))
        return url;
    const QString& text = url.string();
    const qsizetype schemeEnd = text.indexOf(QLatin1String("://"));
    if (schemeEnd < 0)
        return url;
    const qsizetype authorityStart = schemeEnd + 3;
    qsizetype authorityEnd = text.size();
    // The authority ends at the first "/", "?" or "#", so that an "@" in a path or query is not
    // taken for the end of the user name.
    for (qsizetype p = authorityStart; p < text.size(); ++p) {
        const QChar c = text.at(p);
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#')) {
            authorityEnd = p;
            break;
        }
    }
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'), authorityEnd - 1);
    if (at < authorityStart)
        return url;
    QString stripped = text;
    stripped.remove(authorityStart, at + 1 - authorityStart);
    return Url(stripped);
}

Url URLByDeletingQuery(const Url& url) {
    qsizetype mark = 0, end = 0;
    if (!querySpan(url.string(), &mark, &end))
        return url;
    QString text = url.string();
    // The span includes the "?", so "x?a=1#f" becomes "x#f".
    text.remove(mark, end - mark);
    return Url(text);
}

Url URLByAddingQueryParameters(const Url& url, const QMap<QString, QString>& parameters) {
    if (parameters.isEmpty())
        return url;
    QStringList pairs;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        pairs.append(it.key() + QLatin1Char('=') + stringByEscapingStandardCharacters(it.value()));

    const QString& text = url.string();
    // The fragment is split off with its "#" and put back last; pairs added after it would belong
    // to the fragment, not the query.
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    const QString head = hash < 0 ? text : text.left(hash);
    const QString fragment = hash < 0 ? QString() : text.mid(hash);
    // A second "?" would fold the new pairs into the last value of an existing query.
    QString separator = QStringLiteral("?");
    // Only the part before the fragment is asked. "h?a=1" takes an "&" before the pairs, while
    // "h?" and "h?a=1&" already end in a separator and take none.
    if (head.contains(QLatin1Char('?')))
        separator = head.endsWith(QLatin1Char('?')) || head.endsWith(QLatin1Char('&')) ? QString()
                                                                                       : QStringLiteral("&");
    return Url(head + separator + pairs.join(QLatin1Char('&')) + fragment);
}

QMap<QString, QString> queryParameters(const Url& url) {
    QMap<QString, QString> parameters;
    qsizetype mark = 0, end = 0;
    if (!querySpan(url.string(), &mark, &end))
        return parameters;
    const QString query = url.string().mid(mark + 1, end - mark - 1);
    for (const QString& piece : query.split(QLatin1Char('&'))) {
        // The first "=" divides the piece, so "a=b=c" has the name "a" and the value "b=c".
        const qsizetype equals = piece.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        QString value = piece.mid(equals + 1);
        // This has to precede the decoding, or an escaped plus would turn into a space too:
        // "1+1%2B" reads as "1 1+".
        value.replace(QLatin1Char('+'), QLatin1String("%20"));
        QString decoded;
        if (!decodeQueryValue(value, &decoded))
            continue;
        // The name is lower-cased but its escapes are not decoded.
        parameters.insert(piece.left(equals).toLower(), decoded);
    }
    return parameters;
}

QString prettyString(const Url& url) {
    QString text = url.string();
    const QString scheme = url.toQUrl().scheme();
    if (!scheme.isEmpty() && text.startsWith(scheme + QLatin1Char(':'), Qt::CaseInsensitive))
        text.remove(0, scheme.size() + 1);
    qsizetype first = 0, last = text.size();
    while (first < last && text.at(first) == QLatin1Char('/'))
        ++first;
    while (last > first && text.at(last - 1) == QLatin1Char('/'))
        --last;
    text = text.mid(first, last - first);
    if (text.startsWith(QLatin1String("www.")))
        text.remove(0, 4);
    return text;
}

bool isEquivalent(const Url& url, const Url& other) {
    if (url == other)
        return true;
    const QUrl a = url.toQUrl();
    const QUrl b = other.toQUrl();
    if (!sameComponent(a.scheme(), b.scheme(), Qt::CaseInsensitive) ||
        !sameComponent(a.host(QUrl::FullyEncoded), b.host(QUrl::FullyEncoded), Qt::CaseInsensitive))
        return false;
    // The file system is consulted only for a file URL, and asking the first one is enough because
    // the schemes already match.
    const Qt::CaseSensitivity pathCase =
        url.isFileUrl() && namesIgnoreCase(url.toLocalFile()) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    if (!sameComponent(a.path(QUrl::FullyEncoded), b.path(QUrl::FullyEncoded), pathCase))
        return false;
    if (a.port() != b.port() || a.hasQuery() != b.hasQuery())
        return false;
    return a.query(QUrl::FullyEncoded) == b.query(QUrl::FullyEncoded);
}

int compare(const Url& url, const Url& other) {
    // This is stricter than isEquivalent: two URLs that differ only in the case of the host are
    // equivalent but do not compare as 0.
    return url.string().compare(other.string(), Qt::CaseSensitive);
}
