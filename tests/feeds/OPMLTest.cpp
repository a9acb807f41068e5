/*
 * Checks the exact bytes the OPML writer produces and how the OPML parser copes with nested,
 * damaged and empty input. An outline is a set of attributes on both sides: the writer turns a
 * list of them into a document, and the parser returns one flat list in document order. Two parser
 * tests go through readAsync, which waits for either handler; the nesting test calls parse
 * directly and looks at the parser's own list.
 */
#include "OPMLParser.h"
#include "OPMLWriter.h"
#include "SubscriptionTestSupport.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace feedtest;

namespace {

// Counts calls rather than setting flags, so a document answered twice, or by both handlers, is
// noticed.
struct ReadOutcome {
    int completions = 0;
    int errors = 0;
    QList<OPMLParser::Outline> feeds;
    Error error;
};

ReadOutcome readAsync(const QByteArray& data) {
    ReadOutcome outcome;
    OPMLParser::opmlParserWithData(data)->parseWithCompletionHandler(
        [&outcome](const QList<OPMLParser::Outline>& feeds) {
            ++outcome.completions;
            outcome.feeds = feeds;
        },
        [&outcome](const Error& error) {
            ++outcome.errors;
            outcome.error = error;
        });
    EXPECT_TRUE(waitUntil([&] { return outcome.completions + outcome.errors > 0; }));
    runPendingEvents(); // a second answer would be queued by now
    return outcome;
}

TEST(OPMLWriterTest, WritesTheDocumentByteForByte) {
    const QDateTime when(QDate(2026, 12, 15), QTime(9, 5, 7), QTimeZone::utc());
    // The first outline covers escaping of ampersands and quotes. The second has no text
    // attribute, and the writer is expected to add an empty one ahead of type.
    OPMLWriter writer({{{"text", "Tom & \"Jerry\""},
                        {"type", "rss"},
                        {"xmlUrl", "http://a/feed?x=1&y=2"},
                        {"htmlUrl", "http://a/"}},
                       {{"type", "rss"}, {"xmlUrl", "http://b/feed"}}});
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<opml version=\"1.0\">\n"
                                "<head>\n"
                                "\t<title>Mine &amp; yours</title>\n"
                                "\t<dateCreated>Tue, 15 Dec 2026 09:05:07 GMT</dateCreated>\n"
                                "\t<dateModified>Tue, 15 Dec 2026 09:05:07 GMT</dateModified>\n"
                                "</head>\n"
                                "<body>\n"
                                "\t<outline text=\"Tom &amp; &quot;Jerry&quot;\" type=\"rss\" "
                                "xmlUrl=\"http://a/feed?x=1&amp;y=2\" htmlUrl=\"http://a/\" />\n"
                                "\t<outline text=\"\" type=\"rss\" xmlUrl=\"http://b/feed\" />\n"
                                "</body>\n"
                                "</opml>\n";
    EXPECT_EQ(writer.dataWithTitle(QStringLiteral("Mine & yours"), when), expected);

    // With a null title and no outlines the elements are still written, just empty.
    const QByteArray empty = OPMLWriter({}).dataWithTitle(QString(), when);
    EXPECT_TRUE(empty.contains("\t<title></title>\n"));
    EXPECT_TRUE(empty.endsWith("<body>\n</body>\n</opml>\n"));
}

TEST(OPMLParserTest, ReadsOutlinesAtAnyDepthWithAttributeNamesAsWritten) {
    const QByteArray data = "<?xml version=\"1.0\"?><opml version=\"2.0\"><body>"
                            "<outline text=\"News\"><outline text=\"A\" xmlUrl=\"http://a/\"/>"
                            "<outline text=\"B\" xmlURL=\"http://b/\"/></outline>"
                            "<outline text=\"C &amp; D\" xmlUrl=\"http://c/?x=1&amp;y=2\"/></body></opml>";
    const ReadOutcome outcome = readAsync(data);
    ASSERT_EQ(outcome.completions, 1);
    // Four entries for three feeds: the group News is an outline too and comes before its
    // children. Its missing xmlUrl tells it from a feed.
    ASSERT_EQ(outcome.feeds.size(), 4);
    EXPECT_FALSE(outcome.feeds[0].contains("xmlUrl"));
    EXPECT_EQ(outcome.feeds[1].value("xmlUrl"), QStringLiteral("http://a/"));
    EXPECT_TRUE(outcome.feeds[2].contains("xmlURL"));
    EXPECT_FALSE(outcome.feeds[2].contains("xmlUrl"));
    EXPECT_EQ(outcome.feeds[3].value("text"), QStringLiteral("C & D"));
    EXPECT_EQ(outcome.feeds[3].value("xmlUrl"), QStringLiteral("http://c/?x=1&y=2"));
}

TEST(OPMLParserTest, EveryDocumentIsAnsweredExactlyOnce) {
    struct Case {
        const char* name;
        QByteArray data;
        int completions;
        int outlines;
    } cases[] = {
        {"broken after three outlines",
         "<opml><body><outline xmlUrl=\"http://1/\"/><outline xmlUrl=\"http://2/\"/><outline "
         "xmlUrl=\"http://3/\"/>"
         "<outline <<</body>",
         1, 3},
        {"empty body", "<opml version=\"1.0\"><head/><body></body></opml>", 1, 0},
        {"no data", QByteArray(), 0, 0},
        {"not XML", "just text", 0, 0},
        {"Latin-1 bytes read as ASCII",
         "<opml><body><outline text=\"Caf\xe9\" xmlUrl=\"http://x/\"/></body></opml>", 1, 1},
    };
    // Damage after some outlines still counts as a completion with what was read so far; input
    // without markup ends in an error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadOutcome outcome = readAsync(c.data);
        EXPECT_EQ(outcome.completions + outcome.errors, 1);
        EXPECT_EQ(outcome.completions, c.completions);
        EXPECT_EQ(outcome.feeds.size(), c.outlines);
    }
    // In UTF-8 the byte 0xE9 would open a multi-byte sequence; here it is dropped alone and the
    // closing quote after it survives.
    EXPECT_EQ(readAsync("<opml><body><outline text=\"Caf\xe9\"/></body></opml>").feeds.value(0).value("text"),
              QStringLiteral("Caf"));
}

TEST(OPMLParserTest, DeepNestingStopsTheReading) {
    QByteArray data = "<opml><body>";
    for (int i = 0; i < 1000; ++i)
        data += "<outline xmlUrl=\"http://deep/\">";
    OPMLParser parser(data);
    const Error error = parser.parse();
    EXPECT_FALSE(error.isNull());
    // The outlines are not closed, so an error alone would prove little; fewer than 300 entries
    // out of 1000 show that reading stopped early.
    EXPECT_LT(parser.feeds().size(), 300);
}

} // namespace
