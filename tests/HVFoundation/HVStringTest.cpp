#include "HVString.h"
#include "HVData.h"
#include "Url.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

#include <pwd.h>
#include <unistd.h>

namespace {

QString u(const char16_t* text) {
    return QString::fromUtf16(text);
}

struct TextCase {
    const char* name;
    QString input;
    QString expected;
};

} // namespace

TEST(HVString, MD5HashIsLowerCaseHexOfUtf8) {
    const struct {
        QString text;
        const char* digest;
    } cases[] = {
        {QString(), "d41d8cd98f00b204e9800998ecf8427e"},
        {QStringLiteral("abc"), "900150983cd24fb0d6963f7d28e17f72"},
        {u(u"é"), "66ddcd97cfdeabb2f6fb8a999b4bc76f"},
        // An episode identity: the feed's source URL immediately followed by the guid.
        {QStringLiteral("http://example.com/feed.xmlguid-1"), "5d5429d9b5f680e6ad2bb9d2147e2469"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MD5Hash(c.text), QLatin1String(c.digest)) << c.text.toStdString();
        // The text digest is the data digest of the UTF-8 bytes.
        EXPECT_EQ(MD5Hash(c.text.toUtf8()), QLatin1String(c.digest));
    }
    EXPECT_EQ(MD5Hash("abc"), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(MD5Data(QByteArray("abc")).toHex(), QByteArray("900150983cd24fb0d6963f7d28e17f72"));
}

TEST(HVString, UuidIsCanonicalUpperCaseAndNew) {
    static const QRegularExpression canonical(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString first = uuid();
    EXPECT_TRUE(canonical.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, uuid());
}

TEST(HVString, RealHomeDirectoryIgnoresRedirectedHome) {
    if (!getpwuid(getuid()))
        GTEST_SKIP() << "the user database has no entry for this user";
    // The test main points HOME at a temporary folder; the user database still knows the real one.
    EXPECT_FALSE(realHomeDirectory().isEmpty());
    EXPECT_NE(QDir::cleanPath(realHomeDirectory()), QDir::cleanPath(QDir::homePath()));
}

TEST(HVString, StrippingHTML) {
    const TextCase cases[] = {
        {"line feed between words survives", QStringLiteral("one\ntwo"), QStringLiteral("one\ntwo")},
        {"tag over two lines", QStringLiteral("<a\nhref=\"x\">link</a> text"), QStringLiteral("link text")},
        {"line feed beside a tag folds", QStringLiteral("Hello<br>\nWorld"), QStringLiteral("Hello World")},
        {"paragraphs ignoring case", QStringLiteral("  <P>Para</P>  <p>Two</p> "),
         QStringLiteral("Para Two")},
        {"entity decoded", QStringLiteral("Tom &amp; Jerry"), QStringLiteral("Tom & Jerry")},
        {"escaped tag stays visible", QStringLiteral("&lt;b&gt;bold&lt;/b&gt;"),
         QStringLiteral("<b>bold</b>")},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(stringByStrippingHTML(c.input), c.expected) << c.name;
}

// Each case pins what the text has always come out as, odd ones included: show notes stored by
// earlier versions and the search index rest on it.
TEST(HVString, StrippingHTMLKeepsEveryRuleOfTheText) {
    const TextCase cases[] = {
        {"nothing to do", QStringLiteral("  plain  "), QStringLiteral("plain")},
        {"runs of any white space fold",
         u(u"two  spaces\t\ttabs a\u00a0\u00a0b x\u0085\u0085y z\u2028\u2028w"),
         QStringLiteral("two spaces tabs a b x y z w")},
        {"U+180E folds like white space but is never trimmed", u(u"\u180ea\u180e\u180eb"), u(u"\u180ea b")},
        {"six marks are a line feed", QStringLiteral("no ###### marks, a#####\nb"),
         QStringLiteral("no marks, a\n#####b")},
        {"comment ends at its first >", QStringLiteral("<!-- a -->Text<!-- b > c -->"),
         QStringLiteral("Text c -->")},
        {"unclosed tag stays", QStringLiteral("a <b unclosed"), QStringLiteral("a <b unclosed")},
        {"a < without > after the last tag stays", QStringLiteral("a < b > c < d"),
         QStringLiteral("a c < d")},
        {"a break inside a tag is no tag end", QStringLiteral("<a <p> b> c <x<BR>y>z"),
         QStringLiteral("c z")},
        {"script and style text stays", QStringLiteral("<script>1 < 2;</script>Shown<style>p{}</style>"),
         QStringLiteral("1 Shown p{}")},
        {"nested tags and breaks of any case", QStringLiteral("<div><P>One<BR>Two<bR/><b><i>x</i></b></div>"),
         QStringLiteral("One Two x")},
        {"CDATA markup is a tag", QStringLiteral("<![CDATA[kept]]> text"), QStringLiteral("text")},
        {"entities decoded last, once", QStringLiteral("&lt;b&gt; &amp;amp; &#x1F600;&#65;&#x42;&nbsp;end"),
         u(u"<b> &amp; 😀AB\u00a0end")},
        {"malformed references stay", QStringLiteral("&amp &#; &#x; &toolongname; &#00000000065;"),
         QStringLiteral("&amp &#; &#x; &toolongname; A")},
        {"decoded spaces are never trimmed", QStringLiteral("  &#32;edge&#32;  "), QStringLiteral(" edge ")},
        {"a tag inside a reference breaks it", QStringLiteral("&am<b>p; Tom&amp;<b>Jerry</b>"),
         QStringLiteral("&am p; Tom& Jerry")},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(stringByStrippingHTML(c.input), c.expected) << c.name;
}

TEST(HVString, DecodingHTMLEntities) {
    const TextCase cases[] = {
        {"named, decimal and hex", QStringLiteral("&eacute;&#233;&#xE9;&#XE9;"), u(u"éééé")},
        {"names are case-sensitive", QStringLiteral("&Eacute;&EACUTE;"), u(u"É&EACUTE;")},
        {"beyond the BMP", QStringLiteral("&#x1F600;"), u(u"😀")},
        {"apos from XML writers", QStringLiteral("it&apos;s"), QStringLiteral("it's")},
        {"unknown name kept", QStringLiteral("&bogus; AT&T"), QStringLiteral("&bogus; AT&T")},
        {"no semicolon kept", QStringLiteral("&amp and"), QStringLiteral("&amp and")},
        {"invalid numbers kept", QStringLiteral("&#0;&#xD800;&#x110000;&#12a;&#-5;"),
         QStringLiteral("&#0;&#xD800;&#x110000;&#12a;&#-5;")},
        {"decoded once", QStringLiteral("&amp;lt;"), QStringLiteral("&lt;")},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(stringByDecodingHTMLEntities(c.input), c.expected) << c.name;
}

TEST(HVString, EncodingHTMLEntitiesUsesNamedEntities) {
    EXPECT_EQ(stringByEncodingHTMLEntities(u(u"<é & ü> '€'")),
              QStringLiteral("&lt;&eacute; &amp; &uuml;&gt; '&euro;'"));
    const QString all = u(u"\"&<> ©αΩ—…♦");
    EXPECT_EQ(stringByDecodingHTMLEntities(stringByEncodingHTMLEntities(all)), all);
}

TEST(HVString, StandardXmlEscaping) {
    const TextCase cases[] = {
        {"every special character once", QStringLiteral("Tom & Jerry's \"<Show>\""),
         QStringLiteral("Tom &amp; Jerry&apos;s &quot;&lt;Show&gt;&quot;")},
        {"typographic apostrophe", u(u"it’s"), QStringLiteral("it&apos;s")},
        {"existing entity escaped again", QStringLiteral("&amp;"), QStringLiteral("&amp;amp;")},
        {"characters XML forbids dropped", u(u"a\u0001b\u000Bc\uFFFEd\uFFFF\tf\ng\r"),
         QStringLiteral("abcd\tf\ng\r")},
        {"lone surrogates dropped, pairs kept",
         QStringLiteral("x") + QChar(0xD800) + QStringLiteral("y") + u(u"😀"), QStringLiteral("xy") + u(u"😀")},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(stringByEncodingStandardHTMLEntities(c.input), c.expected) << c.name;

    EXPECT_EQ(stringByEncodingStandardHTMLEntitiesIncludingWhitespaces(
                  QStringLiteral("  one & two\nthree \n"), true),
              QStringLiteral("one &amp; two</br>three"));
    EXPECT_EQ(stringByEncodingStandardHTMLEntitiesIncludingWhitespaces(QStringLiteral(" a\nb "), false),
              QStringLiteral(" a\nb "));
}

TEST(HVString, PercentEscaping) {
    const TextCase standard[] = {
        {"query separators", QStringLiteral("a b&c=d/e"), QStringLiteral("a%20b%26c%3Dd%2Fe")},
        {"non-ASCII as UTF-8", u(u"é"), QStringLiteral("%C3%A9")},
        {"every mark", QStringLiteral("-._~!*'()"), QStringLiteral("%2D%2E%5F%7E%21%2A%27%28%29")},
        {"letters and digits stay", QStringLiteral("Az09"), QStringLiteral("Az09")},
    };
    for (const TextCase& c : standard)
        EXPECT_EQ(stringByEscapingStandardCharacters(c.input), c.expected) << c.name;

    // Characters a URL never holds are escaped whatever the set; a percent sign always is.
    EXPECT_EQ(
        stringByEscapingCharactersInString(QStringLiteral("a&b/c d%25\t<>\"#{}|\\^`[]"), QStringLiteral("&")),
        QStringLiteral("a%26b/c%20d%2525%09%3C%3E%22%23%7B%7D%7C%5C%5E%60%5B%5D"));
    EXPECT_EQ(stringByEscapingPath(QStringLiteral("My Show/ep 1.mp3")),
              QStringLiteral("My%20Show/ep%201.mp3"));
    EXPECT_EQ(stringByEscapingCharactersInString(u(u"é ü"), QString(), kHVStringEncodingISOLatin1),
              QStringLiteral("%E9%20%FC"));
    EXPECT_TRUE(stringByEscapingCharactersInString(u(u"é"), QString(), kHVStringEncodingASCII).isNull());
    EXPECT_TRUE(stringByEscapingCharactersInString(u(u"€"), QString(), kHVStringEncodingISOLatin1).isNull());
    EXPECT_TRUE(stringByEscapingCharactersInString(QStringLiteral("a"), QString(), 0xDEAD).isNull());
    EXPECT_EQ(stringByEscapingCharactersInString(u(u"😀"), QString(), kHVStringEncodingUTF8),
              QStringLiteral("%F0%9F%98%80"));
}

TEST(HVString, RegularExpressions) {
    // Replacement ignores case; "$n" is a group and "\" takes the next character literally.
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex(QStringLiteral("ABC abc"), QStringLiteral("b"),
                                                  QStringLiteral("x")),
              QStringLiteral("AxC axc"));
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex(QStringLiteral("John Smith"),
                                                  QStringLiteral("(\\w+) (\\w+)"), QStringLiteral("$2, $1")),
              QStringLiteral("Smith, John"));
    EXPECT_EQ(stringByReplacingOccurrencesOfRegex(QStringLiteral("a1"), QStringLiteral("(\\d)"),
                                                  QStringLiteral("\\$1 $ $1")),
              QStringLiteral("a$1 $ 1"));
    EXPECT_TRUE(
        stringByReplacingOccurrencesOfRegex(QStringLiteral("x"), QStringLiteral("("), QStringLiteral("y"))
            .isNull());

    const struct {
        const char* name;
        const char* text;
        const char* pattern;
        quint32 capture;
        const char* expected; // nullptr: nothing
    } matches[] = {
        {"second group", "key=value", "(\\w+)=(\\w+)", 2, "value"},
        {"whole match", "key=value", "(\\w+)=(\\w+)", 0, "key=value"},
        {"index beyond the groups", "key=value", "(\\w+)=(\\w+)", 3, nullptr},
        {"optional group that did not match", "ab", "a(x)?b", 1, nullptr},
        {"empty group that matched", "ab", "a()b", 1, ""},
        {"case-sensitive", "ABC", "abc", 0, nullptr},
        {"bad pattern", "abc", "[", 0, nullptr},
    };
    for (const auto& m : matches) {
        const QString result =
            stringByMatchingRegex(QString::fromUtf8(m.text), QString::fromUtf8(m.pattern), m.capture);
        if (m.expected) {
            EXPECT_FALSE(result.isNull()) << m.name;
            EXPECT_EQ(result, QString::fromUtf8(m.expected)) << m.name;
        } else {
            EXPECT_TRUE(result.isNull()) << m.name;
        }
    }

    EXPECT_EQ(numberOfMatchesUsingRegex(QStringLiteral("aaaa"), QStringLiteral("aa")), 2u);
    EXPECT_EQ(numberOfMatchesUsingRegex(QStringLiteral("Aa"), QStringLiteral("a")), 1u);
    EXPECT_EQ(numberOfMatchesUsingRegex(QStringLiteral("abc"), QStringLiteral("(")), 0u);

    QString text = QStringLiteral("Aa");
    EXPECT_EQ(replaceOccurrencesOfRegex(text, QStringLiteral("a"), QStringLiteral("x")), 1u);
    EXPECT_EQ(text, QStringLiteral("Ax"));
    text = QStringLiteral("Aa");
    EXPECT_EQ(
        replaceOccurrencesOfRegex(text, QStringLiteral("a"), QStringLiteral("<$0>"), kHVRegexCaseInsensitive),
        2u);
    EXPECT_EQ(text, QStringLiteral("<A><a>"));
    EXPECT_EQ(replaceOccurrencesOfRegex(text, QStringLiteral("(("), QStringLiteral("x")), 0u);
    EXPECT_EQ(text, QStringLiteral("<A><a>"));
}

TEST(HVString, URLPatternFindsAddresses) {
    const struct {
        const char* text;
        const char* address;
    } cases[] = {
        {"see http://example.com/path. now", "http://example.com/path"},
        {"at www.example.org, or", "www.example.org"},
        {"wiki https://en.example.org/wiki/Foo_(bar) end", "https://en.example.org/wiki/Foo_(bar)"},
        {"(ftp://files.example.net/a/)", "ftp://files.example.net/a/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stringByMatchingRegex(QString::fromUtf8(c.text), kHVFoundationURLRegexPattern, 1),
                  QString::fromUtf8(c.address))
            << c.text;
}

TEST(HVString, TruncationNeverSplitsAGrapheme) {
    const QString ellipsis = QString(QChar(0x2026));
    const QString twentyFour = QString(24, QLatin1Char('x'));
    const struct {
        const char* name;
        QString text;
        qint64 maxLength;
        QString expected;
    } cases[] = {
        {"exactly the length", twentyFour + QStringLiteral("y"), 25, twentyFour + QStringLiteral("y")},
        {"one unit over", twentyFour + QStringLiteral("yz"), 25, twentyFour + QStringLiteral("y") + ellipsis},
        {"surrogate pair kept whole", twentyFour + u(u"😀z"), 25, twentyFour + u(u"😀") + ellipsis},
        {"combining mark kept with its letter", twentyFour + u(u"e\u0301tc"), 25,
         twentyFour + u(u"e\u0301") + ellipsis},
        {"flag kept whole", QStringLiteral("ab") + u(u"🇩🇪🇫🇷"), 4, QStringLiteral("ab") + u(u"🇩🇪") + ellipsis},
        {"negative means no limit", QStringLiteral("abc"), -1, QStringLiteral("abc")},
        {"zero", QStringLiteral("abc"), 0, ellipsis},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tailTruncatedStringWithMaxLength(c.text, c.maxLength), c.expected) << c.name;
}

TEST(HVString, NaturalCompareIgnoresOneLeadingArticle) {
    QStringList titles = {QStringLiteral("a Zebra"), QStringLiteral("The Daily"), QStringLiteral("Alpha")};
    std::sort(titles.begin(), titles.end(),
              [](const QString& a, const QString& b) { return naturalCaseInsensitiveCompare(a, b) < 0; });
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Alpha"), QStringLiteral("The Daily"), QStringLiteral("a Zebra")}));

    const struct {
        const char* a;
        const char* b;
        int expected;
    } cases[] = {
        {"Theatre", "Tea", 1},           // no space after "the": compared whole
        {"L'Equipe", "equipe", 0},       // "l'" has no trailing space
        {"Las Vegas", "VEGAS", 0},       // ignoring case
        {"Lasagne", "Kiwi", 1},          // compared whole, not as "agne"
        {"The The", "the", 0},           // one article only
        {"Der Spiegel", "die Zeit", -1}, // spiegel before zeit
        {"San Jose", "a jose", 0},       // both lose their article
        {"Episode 10", "Episode 9", -1}, // numbers compare as characters
    };
    for (const auto& c : cases)
        EXPECT_EQ(naturalCaseInsensitiveCompare(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.expected)
            << c.a << " / " << c.b;
}

TEST(HVString, CaseInsensitiveEquals) {
    EXPECT_TRUE(caseInsensitiveEquals(QStringLiteral("Feed.XML"), QStringLiteral("feed.xml")));
    EXPECT_FALSE(caseInsensitiveEquals(QStringLiteral("feed"), QStringLiteral("feeds")));
    EXPECT_FALSE(caseInsensitiveEquals(QString(), QString()));
    EXPECT_TRUE(caseInsensitiveEquals(QString(), QLatin1String("")));
}

TEST(HVString, HyperlinkEscapesTextAndAddress) {
    EXPECT_EQ(
        hyperlinkFromString(QStringLiteral("<Tom & Jerry>"), Url(QStringLiteral("http://h/?a=1&b=\"2\""))),
        QStringLiteral("<a href=\"http://h/?a=1&amp;b=&quot;2&quot;\" style=\"color: #0000ff; "
                       "text-decoration: underline\">&lt;Tom &amp; Jerry&gt;</a>"));
}
