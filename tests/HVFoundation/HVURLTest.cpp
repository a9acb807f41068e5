#include "HVURL.h"
#include "HVIDN.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

struct TextCase {
    const char* input;
    const char* expected; // "" for no URL
};

QString str(const char* utf8) {
    return QString::fromUtf8(utf8);
}

} // namespace

TEST(HVURL, URLWithInsecureStringCleansOrRefuses) {
    const TextCase cases[] = {
        {"  http://example.com/my feed.xml \n", "http://example.com/my%20feed.xml"},
        {"http://Example.COM/Feed?a=%2F", "http://Example.COM/Feed?a=%2F"}, // kept exactly
        {"http://exämple.com/", ""},                                        // non-ASCII letter
        {"http://example.com/a#b#c", ""},
        {"http://example.com/100%", ""},
        {"http://example.com/?q={x}", ""},
        {"http://example.com/a\tb", ""},
        {"   ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(URLWithInsecureString(str(c.input)).string(), str(c.expected)) << c.input;
    EXPECT_TRUE(URLWithInsecureString(QString()).isEmpty());
}

TEST(HVURL, URLWithInsecureStringResolvesAgainstBase) {
    const Url base(QStringLiteral("http://example.com/show/index.html"));
    const TextCase cases[] = {
        {"/art/cover.jpg", "http://example.com/art/cover.jpg"},
        {"cover 2.jpg", "http://example.com/show/cover%202.jpg"},
        {"../cover.jpg", "http://example.com/cover.jpg"},
        {"HTTPS://Other.Example/A.jpg", "HTTPS://Other.Example/A.jpg"}, // absolute: the base plays no part
        {"/cöver.jpg", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(URLWithInsecureString(str(c.input), base).string(), str(c.expected)) << c.input;
}

TEST(HVURL, RemovingUserInformationAndQuery) {
    const TextCase userCases[] = {
        {"http://user:secret@example.com/feed", "http://example.com/feed"},
        {"http://user@example.com/feed", "http://example.com/feed"},
        {"http://example.com/feed", "http://example.com/feed"},
        // The host keeps its case, the port stays, and an "@" in the path is no user information.
        {"https://me:p%40ss@Example.COM:8443/a@b?c=d@e", "https://Example.COM:8443/a@b?c=d@e"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
    };
    for (const auto& c : userCases)
        EXPECT_EQ(URLByDeletingUsernameAndPassword(Url(str(c.input))).string(), str(c.expected)) << c.input;

    const TextCase queryCases[] = {
        {"http://h/p?a=1&b=2", "http://h/p"},
        {"http://h/p?a=1#part", "http://h/p#part"},
        {"http://h/p?", "http://h/p"},
        {"http://h/p", "http://h/p"},
        {"http://h/p#part?x=1", "http://h/p#part?x=1"},   // a "?" in the fragment starts no query
        {"http://h/p?a=1#see?a=1", "http://h/p#see?a=1"}, // the same text in the fragment stays
    };
    for (const auto& c : queryCases)
        EXPECT_EQ(URLByDeletingQuery(Url(str(c.input))).string(), str(c.expected)) << c.input;
}

TEST(HVURL, AddingQueryParameters) {
    const Url url(QStringLiteral("http://h/sync"));
    EXPECT_EQ(URLByAddingQueryParameters(url, {}).string(), url.string());
    EXPECT_EQ(URLByAddingQueryParameters(url, {{QStringLiteral("q"), QStringLiteral("a b&c/d")}}).string(),
              QStringLiteral("http://h/sync?q=a%20b%26c%2Fd"));
    // Names go unescaped; every value character but letters and digits is escaped, "-" included.
    EXPECT_EQ(URLByAddingQueryParameters(
                  url, {{QStringLiteral("Token[]"), str("é-1")}, {QStringLiteral("a"), QStringLiteral("2")}})
                  .string(),
              QStringLiteral("http://h/sync?Token[]=%C3%A9%2D1&a=2"));
    // An existing query is extended, not folded into its last value; a fragment stays last.
    EXPECT_EQ(URLByAddingQueryParameters(Url(QStringLiteral("http://h/s?x=1#f")),
                                         {{QStringLiteral("b"), QStringLiteral("2")}})
                  .string(),
              QStringLiteral("http://h/s?x=1&b=2#f"));
    EXPECT_EQ(URLByAddingQueryParameters(Url(QStringLiteral("http://h/s?")),
                                         {{QStringLiteral("b"), QStringLiteral("2")}})
                  .string(),
              QStringLiteral("http://h/s?b=2"));
}

TEST(HVURL, QueryParameters) {
    const QMap<QString, QString> parameters = queryParameters(Url(QStringLiteral(
        "http://h/p?Name=A+B&utf=%C3%A9t%C3%A9&x=1&x=2&flag&latin=caf%E9&bad=%zz&eq=a=b&=v#frag=x")));
    const QMap<QString, QString> expected{
        {QStringLiteral("name"), QStringLiteral("A B")}, {QStringLiteral("utf"), str("été")},
        {QStringLiteral("x"), QStringLiteral("2")},      {QStringLiteral("latin"), str("café")},
        {QStringLiteral("eq"), QStringLiteral("a=b")},   {QString(), QStringLiteral("v")},
    };
    EXPECT_EQ(parameters, expected);
    EXPECT_TRUE(queryParameters(Url(QStringLiteral("http://h/p#a=b"))).isEmpty());
}

TEST(HVURL, PrettyString) {
    const TextCase cases[] = {
        {"http://www.example.com/", "example.com"},
        {"https://example.com/feeds/main/", "example.com/feeds/main"},
        {"http://WWW.example.com/", "WWW.example.com"},
        {"feed://www.example.com/rss", "example.com/rss"},
        {"example.com/x", "example.com/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(prettyString(Url(str(c.input))), str(c.expected)) << c.input;
}

TEST(HVURL, EquivalenceAndOrder) {
    struct Case {
        const char* a;
        const char* b;
        bool equivalent;
    };
    const Case cases[] = {
        {"http://example.com/a?q=1", "http://example.com/a?q=1", true},
        {"HTTP://Example.COM/a?q=1", "http://example.com/a?q=1", true},
        {"http://example.com/A", "http://example.com/a", false},
        {"http://example.com:8080/a", "http://example.com/a", false},
        {"http://example.com/a", "http://example.com/a?", false},
        {"http://example.com/a?q=1", "http://example.com/a?q=2", false},
        {"https://example.com/a", "http://example.com/a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isEquivalent(Url(str(c.a)), Url(str(c.b))), c.equivalent) << c.a << " / " << c.b;

    // A folder on an ordinary Linux file system tells names apart by case.
    QTemporaryDir dir;
    const Url lower = Url::fromLocalFile(dir.filePath(QStringLiteral("episode.mp3")));
    const Url upper = Url::fromLocalFile(dir.filePath(QStringLiteral("EPISODE.mp3")));
    EXPECT_FALSE(isEquivalent(lower, upper));

    EXPECT_LT(compare(Url(QStringLiteral("http://a/")), Url(QStringLiteral("http://b/"))), 0);
    EXPECT_LT(compare(Url(QStringLiteral("http://B/")), Url(QStringLiteral("http://a/"))), 0);
    EXPECT_EQ(compare(Url(QStringLiteral("http://a/")), Url(QStringLiteral("http://a/"))), 0);
}

TEST(HVIDN, EncodesHostnamesLabelByLabel) {
    const TextCase cases[] = {
        {"Example.COM", "Example.COM"},
        {"bücher.example", "xn--bcher-kva.example"},
        {"Bücher.EXAMPLE", "xn--Bcher-kva.EXAMPLE"}, // no lower-casing
        {"例え.テスト", "xn--r8jz45g.xn--zckzah"},
        {"3年B組金八先生.jp", "xn--3B-ww4c5e180e575a65lsy2b.jp"},
        {"ｂücher.example", "xn--bcher-kva.example"}, // the full-width letter normalises (NFKC)
        {"üüü", "xn--tdaaa"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HVIDN::IDNEncodedHostname(str(c.input)), str(c.expected)) << c.input;
}

TEST(HVIDN, DecodesOrLeavesLabels) {
    const TextCase cases[] = {
        {"xn--bcher-kva.example", "bücher.example"},
        {"XN--bcher-KVA.example", "bücher.example"},
        {"xn--3B-ww4c5e180e575a65lsy2b", "3年B組金八先生"},
        {"example.com", "example.com"},
        {"xn--.com", "xn--.com"},                     // the prefix alone
        {"xn--abc-.com", "xn--abc-.com"},             // nothing after the last "-"
        {"xn--bücher-kva", "xn--bücher-kva"},         // not ASCII
        {"xn--ab_c", "xn--ab_c"},                     // no digit
        {"xn--bcher-kv", "xn--bcher-kv"},             // ends inside an integer
        {"xn--99999999999999", "xn--99999999999999"}, // overflows
        {"xn-", "xn-"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HVIDN::IDNDecodedHostname(str(c.input)), str(c.expected)) << c.input;
}

TEST(HVIDN, DecodingRefusesExcludedAndUnnormalisedCodePoints) {
    const char16_t excluded[] = {0x0085, 0x00A0, 0x200B, 0x202F, 0xFEFF, 0xFFFA, 0xE000, 0xFDD0, 0xFFFE};
    for (char16_t c : excluded) {
        const QString label = QStringLiteral("ab") + QChar(c);
        const QString encoded = HVIDN::punycodeEncode(label);
        ASSERT_TRUE(encoded.startsWith(QLatin1String("xn--"))) << int(c);
        EXPECT_EQ(HVIDN::punycodeDecode(encoded), encoded) << int(c);
    }
    const QString planeFifteen = QString::fromUcs4(U"a\U000F0001");
    EXPECT_EQ(HVIDN::punycodeDecode(HVIDN::punycodeEncode(planeFifteen)),
              HVIDN::punycodeEncode(planeFifteen));
    // The encoder itself does not normalise; such a code decodes to no label.
    const QString fullWidth = HVIDN::punycodeEncode(str("ｂücher"));
    EXPECT_EQ(HVIDN::punycodeDecode(fullWidth), fullWidth);
}

TEST(HVIDN, EncoderLengthLimits) {
    const QString longAscii(1025, QLatin1Char('a'));
    EXPECT_EQ(HVIDN::punycodeEncode(longAscii + str("ü")), longAscii + str("ü"));
    // 1023 basic letters and the "-" do not fit beside a non-ASCII one.
    const QString full = QString(1023, QLatin1Char('a')) + str("ü");
    EXPECT_EQ(HVIDN::punycodeEncode(full), full);
    QString wide;
    for (int i = 0; i < 600; ++i)
        wide.append(QChar(char16_t(0x4E00 + (i * 37) % 5000)));
    EXPECT_EQ(HVIDN::punycodeEncode(wide), wide);
    EXPECT_TRUE(HVIDN::punycodeEncode(wide.left(100)).startsWith(QLatin1String("xn--")));
}

TEST(HVIDN, EncodedLabelsDecodeToThemselves) {
    // Labels of letters from several scripts (all in normalisation form KC), with and without
    // ASCII, long and short.
    const std::u32string pool = U"abcXYZ-09éüßøłżçñαβγδжщяאבגابتकखกขあいアイ中文字漢한국😀";
    std::mt19937 random(1234);
    int checked = 0;
    for (int round = 0; round < 400; ++round) {
        const int length = 1 + int(random() % (round < 390 ? 40 : 900));
        std::u32string codePoints;
        for (int i = 0; i < length; ++i)
            codePoints.push_back(pool[random() % pool.size()]);
        const QString label = QString::fromUcs4(codePoints.data(), qsizetype(codePoints.size()));
        if (label.size() > 1024 || label.normalized(QString::NormalizationForm_KC) != label)
            continue;
        const QString encoded = HVIDN::punycodeEncode(label);
        EXPECT_EQ(HVIDN::punycodeDecode(encoded), label) << label.toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 300);
}

TEST(HVIDN, URLStringGetsOnlyItsHostEncoded) {
    const TextCase cases[] = {
        {"http://user:pw@bücher.example:8080/bücher.example?q=bücher.example#bücher.example",
         "http://user:pw@xn--bcher-kva.example:8080/bücher.example?q=bücher.example#bücher.example"},
        {"http://例え.テスト:8080/", "http://xn--r8jz45g.xn--zckzah:8080/"}, // the port is no label
        {"http://bücher.example?q=bücher", "http://xn--bcher-kva.example?q=bücher"},
        {"bücher.example/bücher", "xn--bcher-kva.example/bücher"},
        {"https://Example.COM/ä", "https://Example.COM/ä"},
        {"http://[::1]:80/ä", "http://[::1]:80/ä"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HVIDN::IDNEncodedURLString(str(c.input)), str(c.expected)) << c.input;
}
