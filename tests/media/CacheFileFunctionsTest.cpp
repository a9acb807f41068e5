/*
 * Checks how a cached file gets its name and how URL queries are split and text is escaped. The
 * naming cases sit in one table that a loop feeds to cachedFileName, each pairing a URL and a MIME
 * type with the expected ending. The query and escaping checks call their functions once on inputs
 * that pack several edge cases together.
 */
#include "CacheFileFunctions.h"

#include <gtest/gtest.h>

namespace {
struct NameCase {
    const char* url;
    const char* mime;
    // Only the ending expected after the hash, dot included; a lone "." stands for a name that
    // found no extension.
    const char* name;
};

TEST(CacheFileName, ExtensionFromTheURLOrTheMimeTable) {
    const QString hash = QStringLiteral("0123456789abcdef0123456789abcdef");
    const NameCase cases[] = {
        {"http://h/episode", "audio/mpeg", ".mp3"},      // no extension: the table
        {"http://h/episode.php", "audio/x-m4a", ".m4a"}, // unknown extension, known type
        {"http://h/episode.ogg", "audio/ogg", ".ogg"},   // unknown both: kept
        {"http://h/episode.MP3", "video/mp4", ".MP3"},   // a listed extension keeps its case
        {"http://h/episode", "application/x-foo", "."},  // nothing at all: ends with the dot
        {"http://h/a.mp4?x=1", "VIDEO/QUICKTIME", ".mp4"},
        {"http://h/e.averyveryverylongext", "audio/mpeg", ".mp3"}, // more than 10: not an extension
        {"http://h/e.m%2F4a", "audio/mp4", ".mp4"},                // not letters and digits
        {"http://h/e.%2E%2E", "application/x-foo", "."},
        {"http://h/e.mp3%00", "application/x-foo", "."},
    };
    for (const NameCase& c : cases) {
        // The URL goes into the failure message because all rows share this one line.
        EXPECT_EQ(cachedFileName(hash, Url(QString::fromLatin1(c.url)), QString::fromLatin1(c.mime)),
                  hash + QString::fromLatin1(c.name))
            << c.url;
    }
}

TEST(CacheFileFunctions, QueryDictionaryAndEscaping) {
    // One query holds four cases: a key in capitals with a plus sign, a key without a value, a
    // character escaped as two UTF-8 bytes, and a value with its own equals sign.
    const QVariantMap query =
        DictionaryFromURLQuery(Url(QStringLiteral("http://h/p?A=b+c&flag&x=%C3%A9&k=v=w")));
    // Keys come back in lower case, so "A" is found as "a", and the plus sign reads as a space.
    EXPECT_EQ(query.value(QStringLiteral("a")).toString(), QStringLiteral("b c"));
    EXPECT_FALSE(query.contains(QStringLiteral("flag")));
    EXPECT_EQ(query.value(QStringLiteral("x")).toString(), QString(QChar(0xe9)));
    // Only the first equals sign divides key from value; the second stays in the value.
    EXPECT_EQ(query.value(QStringLiteral("k")).toString(), QStringLiteral("v=w"));
    // The slash and the tilde are escaped too, so the result fits inside a single path segment or
    // query value.
    EXPECT_EQ(EscapeStringForURL(QStringLiteral("a b/c~é")), QStringLiteral("a%20b%2Fc%7E%C3%A9"));
}
} // namespace
