/*
 * Finds localized texts in strings files below a bundle's path and keeps the parsed tables for
 * later lookups. A lookup goes through cachedTable(), which on a miss lets tablePath() choose a
 * file by language and parseStringsFile() decode and read it. Bundles with equal paths share their
 * cached tables, because the cache goes by path, table name and locale. One mutex guards both the
 * cache and the registered main bundle.
 */
#include "Bundle.h"

#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QStringDecoder>

#include <memory>

namespace {

// Not recursive: code that holds this lock must not call mainBundle(), setMainBundle() or a
// lookup, which take it again and would deadlock.
QMutex& bundleMutex() {
    static QMutex mutex;
    return mutex;
}

Bundle& registeredMainBundle() {
    static Bundle bundle(QStringLiteral(":/"));
    return bundle;
}

// Tables already read, by bundle path, table name and locale.
QHash<QString, std::shared_ptr<const Bundle::StringTable>>& tableCache() {
    static QHash<QString, std::shared_ptr<const Bundle::StringTable>> cache;
    return cache;
}

// The order is the order of preference. A language "pt-BR" adds "pt_BR", "pt-BR" and "pt" before
// the user's next language is looked at, and the three fixed names come last.
QStringList languageFolders() {
    QStringList names;
    auto add = [&names](const QString& name) {
        // A language without a region, such as "de", yields the same name three times; the first
        // position is kept.
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    };
    for (const QString& language : QLocale().uiLanguages()) {
        QString underscored = language;
        underscored.replace(QLatin1Char('-'), QLatin1Char('_'));
        add(underscored);
        add(language);
        add(language.section(QLatin1Char('-'), 0, 0));
    }
    add(QStringLiteral("en"));
    add(QStringLiteral("English"));
    add(QStringLiteral("Base"));
    return names;
}

// --- strings file reader ---

QString decodeText(const QByteArray& data) {
    // Plain char may be signed, and then a comparison with 0xEF or 0xFF would fail.
    const auto bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const qsizetype size = data.size();
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
        return QString::fromUtf8(data.mid(3));
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    // The marks are tested before the guess by zero bytes. In that guess the bytes 00 41 are read
    // as big-endian and 41 00 as little-endian, and an odd size rules UTF-16 out.
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE)
        encoding = QStringConverter::Utf16LE;
    else if (size >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF)
        encoding = QStringConverter::Utf16BE;
    else if (size >= 2 && size % 2 == 0 && bytes[0] == 0 && bytes[1] != 0)
        encoding = QStringConverter::Utf16BE; // ASCII text in UTF-16 without a byte-order mark
    else if (size >= 2 && size % 2 == 0 && bytes[0] != 0 && bytes[1] == 0)
        encoding = QStringConverter::Utf16LE;
    // Stateless makes a sequence cut off at the end of the data count as an error instead of being
    // held back for more input.
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
    QString text = decoder(data);
    // The error state is known only once the text has been decoded. Latin-1 gives a character for
    // any byte, so this second reading cannot fail.
    if (encoding == QStringConverter::Utf8 && decoder.hasError())
        return QString::fromLatin1(data);
    // A mark left here is neither space nor a string character, and the reader would lose the
    // first entry over it.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

// One forward pass over the text with m_pos as the shared cursor. read() drives it, and the
// helpers leave m_pos behind what they have consumed. Use a new reader for each text, since read()
// does not set m_pos back.
class StringsReader {
public:
    explicit StringsReader(const QString& text) : m_text(text) {}

    Bundle::StringTable read() {
        Bundle::StringTable table;
        while (true) {
            skipSpaceAndComments();
            if (atEnd())
                break;
            const qsizetype entryStart = m_pos;
            QString key;
            if (!readString(&key)) {
                if (!recover(entryStart))
                    break;
                continue;
            }
            skipSpaceAndComments();
            if (peek() == QLatin1Char(';')) {
                ++m_pos;
                table.insert(key, key);
                continue;
            }
            QString value;
            if (peek() != QLatin1Char('=')) {
                if (!recover(entryStart))
                    break;
                continue;
            }
            ++m_pos;
            skipSpaceAndComments();
            if (!readString(&value)) {
                if (!recover(entryStart))
                    break;
                continue;
            }
            table.insert(key, value);
            skipSpaceAndComments();
            if (peek() == QLatin1Char(';'))
                ++m_pos; // a missing ";" is forgiven: the next entry starts here
        }
        return table;
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // The null character stands for the end of the text. It equals none of the marks the callers
    // test for, so they need no end check of their own.
    QChar peek() const { return atEnd() ? QChar() : m_text.at(m_pos); }

    void skipSpaceAndComments() {
        while (!atEnd()) {
            const QChar c = m_text.at(m_pos);
            if (c.isSpace()) {
                ++m_pos;
            } else if (m_text.mid(m_pos, 2) == QLatin1String("/*")) {
                const qsizetype end = m_text.indexOf(QLatin1String("*/"), m_pos + 2);
                m_pos = end < 0 ? m_text.size() : end + 2;
            } else if (m_text.mid(m_pos, 2) == QLatin1String("//")) {
                const qsizetype end = m_text.indexOf(QLatin1Char('\n'), m_pos + 2);
                m_pos = end < 0 ? m_text.size() : end + 1;
            } else {
                return;
            }
        }
    }

    // Skips a malformed entry: reading goes on after the next ";". False when none is left.
    bool recover(qsizetype entryStart) {
        const qsizetype semicolon = m_text.indexOf(QLatin1Char(';'), qMax(m_pos, entryStart + 1));
        if (semicolon < 0)
            return false;
        m_pos = semicolon + 1;
        return true;
    }

    static bool isUnquotedCharacter(QChar c) {
        // The ASCII limit is needed because isLetterOrNumber() also accepts letters such as "é",
        // which must be quoted here.
        return (c.unicode() < 0x80 && c.isLetterOrNumber()) || QStringLiteral("_$+/:.-").contains(c);
    }

    bool readString(QString* out) {
        if (peek() == QLatin1Char('"'))
            return readQuoted(out);
        const qsizetype start = m_pos;
        while (!atEnd() && isUnquotedCharacter(m_text.at(m_pos)))
            ++m_pos;
        // An unquoted string needs at least one character, whereas a quoted one may be empty.
        if (m_pos == start)
            return false;
        *out = m_text.mid(start, m_pos - start);
        return true;
    }

    // The text is collected in a local value and handed over at the closing quote, so a failure
    // leaves the caller's string as it was.
    bool readQuoted(QString* out) {
        ++m_pos; // opening quote
        QString value;
        while (!atEnd()) {
            const QChar c = m_text.at(m_pos++);
            if (c == QLatin1Char('"')) {
                *out = value;
                return true;
            }
            if (c != QLatin1Char('\\')) {
                value.append(c);
                continue;
            }
            if (atEnd())
                break;
            const QChar e = m_text.at(m_pos++);
            switch (e.unicode()) {
            case 'n':
                value.append(QLatin1Char('\n'));
                break;
            case 't':
                value.append(QLatin1Char('\t'));
                break;
            case 'r':
                value.append(QLatin1Char('\r'));
                break;
            case 'a':
                value.append(QChar(0x07));
                break;
            case 'b':
                value.append(QChar(0x08));
                break;
            case 'f':
                value.append(QChar(0x0C));
                break;
            case 'v':
                value.append(QChar(0x0B));
                break;
            case 'U':
            case 'u': {
                char16_t code = 0;
                int count = 0;
                while (count < 4 && !atEnd()) {
                    const int digit = QStringLiteral("0123456789abcdef").indexOf(m_text.at(m_pos).toLower());
                    if (digit < 0)
                        break;
                    code = char16_t(code * 16 + digit);
                    ++m_pos;
                    ++count;
                }
                if (count == 0)
                    value.append(e);
                else
                    value.append(QChar(code));
                break;
            }
            default:
                if (e >= QLatin1Char('0') && e <= QLatin1Char('7')) {
                    // The first digit is already consumed, so at most two more follow: \101 gives
                    // 1, 8, then 65, which is "A". The mask keeps one byte, so \777 (511) becomes
                    // 255.
                    int code = e.unicode() - '0';
                    for (int count = 1; count < 3 && !atEnd() && m_text.at(m_pos) >= QLatin1Char('0') &&
                                        m_text.at(m_pos) <= QLatin1Char('7');
                         ++count)
                        code = code * 8 + (m_text.at(m_pos++).unicode() - '0');
                    value.append(QChar(char16_t(code & 0xFF)));
                } else {
                    value.append(e); // \" \\ \' and anything else: the character itself
                }
            }
        }
        // The cursor is now at the end, so recover() finds no ";" and read() stops with the
        // entries it has so far.
        return false; // the text ended inside the string
    }

    const QString m_text;
    qsizetype m_pos = 0;
};

} // namespace

Bundle::Bundle(const QString& path) : m_path(path) {
    // Trailing slashes go so that "/a/b/" and "/a/b" compare equal and share cache entries. The
    // roots "/" and ":/" stay whole, as without the slash they would no longer name a root.
    while (m_path.size() > 1 && m_path.endsWith(QLatin1Char('/')) && m_path != QLatin1String(":/"))
        m_path.chop(1);
}

Bundle Bundle::mainBundle() {
    QMutexLocker lock(&bundleMutex());
    // The copy is made before the lock is released, and a later setMainBundle() does not change
    // it.
    return registeredMainBundle();
}

void Bundle::setMainBundle(const Bundle& bundle) {
    QMutexLocker lock(&bundleMutex());
    registeredMainBundle() = bundle;
}

// The language is chosen for each table by itself, so two tables of one bundle can come from
// different languages. With the path ":/ShareTargets" a German table is
// ":/ShareTargets/de.lproj/Localizable.strings". Gives a null string when no file is found.
QString Bundle::tablePath(const QString& table) const {
    const QString base = m_path.endsWith(QLatin1Char('/')) ? m_path : m_path + QLatin1Char('/');
    const QString fileName = table + QLatin1String(".strings");
    for (const QString& language : languageFolders()) {
        const QString path = base + language + QLatin1String(".lproj/") + fileName;
        if (QFile::exists(path))
            return path;
    }
    return QFile::exists(base + fileName) ? base + fileName : QString();
}

// The bundle's table for the current locale, read on first use and kept.
std::shared_ptr<const Bundle::StringTable> Bundle::cachedTable(const QString& table) const {
    // The line feeds keep the parts apart, so that "a" with "bc" and "ab" with "c" make different
    // keys. A new default locale name leads to a new entry.
    const QString cacheKey = m_path + QLatin1Char('\n') + table + QLatin1Char('\n') + QLocale().name();
    {
        QMutexLocker lock(&bundleMutex());
        if (auto found = tableCache().value(cacheKey))
            return found;
    }
    // Read outside the lock; a second reader racing here reads the same file to the same result.
    auto strings = std::make_shared<StringTable>();
    const QString path = tablePath(table);
    QFile file(path);
    // Without a readable file the table stays empty and is cached all the same, so later lookups
    // do not search the folders again and do not see a file added meanwhile.
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly))
        *strings = parseStringsFile(file.readAll());
    QMutexLocker lock(&bundleMutex());
    // May replace the table of a racing reader; that reader's shared pointer keeps its own table
    // alive.
    tableCache().insert(cacheKey, strings);
    return strings;
}

Bundle::StringTable Bundle::stringTable(const QString& table) const {
    return isValid() ? *cachedTable(table) : StringTable();
}

QString Bundle::lookup(const QString& key, const QString& table) const {
    // An empty path must stop here: tablePath() would turn it into "/" and search the root of the
    // file system.
    if (!isValid())
        return key;
    const auto strings = cachedTable(table);
    const auto found = strings->constFind(key);
    // Searching for the entry, rather than asking for its value, tells an empty translation, which
    // is returned as it is, from a missing one.
    return found != strings->constEnd() ? *found : key;
}

QString Bundle::preflightTokenOfLocalizationKey(QString* key) {
    if (!key || key->isNull())
        return QString();
    // At most one token is removed: "Save…" becomes "Save", while "Wait…:" loses its colon and
    // keeps the "…". Three full stops are not a token.
    for (const QString& token : {QStringLiteral("\u2026"), QStringLiteral(":")}) {
        if (key->endsWith(token)) {
            key->chop(token.size());
            return token;
        }
    }
    return QString();
}

QString Bundle::localizedStringForKey(const QString& key, const QString& preflightToken) const {
    const QString translation = lookup(key);
    // Putting the token back lets "Save" and "Save…" share one entry, and an untranslated key
    // comes out as it was written.
    return preflightToken.isEmpty() ? translation : translation + preflightToken;
}

QString Bundle::localizedStringForKey(const QString& key, const QString& prefix,
                                      const QString& preflightToken) const {
    if (!prefix.isEmpty()) {
        const QString prefixedKey = prefix + QLatin1Char('_') + key;
        // A failed lookup gives the key back, so this is the text that means "no entry". With
        // prefix "Login", key "Name" and token ":" it is "Login_Name:", and the plain key is tried
        // next.
        const QString miss = preflightToken.isEmpty() ? prefixedKey : prefixedKey + preflightToken;
        const QString translation = localizedStringForKey(prefixedKey, preflightToken);
        if (translation != miss)
            return translation;
    }
    return localizedStringForKey(key, preflightToken);
}

Bundle::StringTable Bundle::parseStringsFile(const QByteArray& data) {
    return StringsReader(decodeText(data)).read();
}
