/*
 * Checks how bookmarks are written to a podmarks XML document and read back. The writer takes
 * groups of bookmarks, one group per episode, and its output is compared byte for byte before the
 * same bytes go to the reader. The reader returns one flat list in which each mark carries the
 * episode and source it stood under. Times pass through text in whole seconds, so a position may
 * lose its fraction on the way.
 */
#include "BREpisode.h"
#include "XPFFParserDelegate.h"
#include "XPFFWriter.h"

#include <gtest/gtest.h>

namespace {

// "62:05" is 62 * 60 + 5 = 3725, so minutes may exceed 59. A fourth part is ignored: "1:2:3:4"
// gives 3723. Digits after the point count as milliseconds, so ".250" adds 0.25 but ".5" only
// 0.005. In " 7xyz:03" the space and the letters are skipped, giving 7 * 60 + 3 = 423.
TEST(XPFFTest, TimeForms) {
    struct Case {
        const char* text;
        double seconds;
    } cases[] = {{"01:02:05", 3725}, {"62:05", 3725},   {"3725", 3725},   {"01:02:05.250", 3725.25}, {"", 0},
                 {"abc", 0},         {"1:2:3:4", 3723}, {"10.5", 10.005}, {" 7xyz:03", 423}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(XPFFParserDelegate::secondsFromTime(QString::fromLatin1(c.text)), c.seconds)
            << c.text;
    // The fraction is cut off, not rounded: 3725.9 still ends in 05.
    EXPECT_EQ(XPFFWriter::timeString(3725.9), QStringLiteral("01:02:05"));
    EXPECT_EQ(XPFFWriter::timeString(0), QStringLiteral("00:00:00"));
    // Hours do not wrap at a day and may take three digits: 360061 seconds are 100 hours, one
    // minute and one second.
    EXPECT_EQ(XPFFWriter::timeString(360000 + 61), QStringLiteral("100:01:01"));
}

// The episode title and the image address contain characters that XML has to escape, which the
// byte comparison relies on.
XPFFBookmark mark(const QString& title, double position) {
    XPFFBookmark b;
    b.title = title;
    b.position = position;
    b.episodeTitle = QStringLiteral("Ep <1>");
    b.episodeGuid = QStringLiteral("guid-1");
    b.feedTitle = QStringLiteral("Show");
    b.feedURL = Url(QStringLiteral("http://host/feed.xml"));
    b.imageURL = Url(QStringLiteral("http://host/art.png?a=1&b=2"));
    return b;
}

TEST(XPFFTest, WritesByteForByteAndReadsBack) {
    XPFFBookmark noImage = mark(QStringLiteral("Other"), 5);
    // An empty image address has to leave the attribute out altogether, not write it empty.
    noImage.imageURL = Url();
    noImage.episodeGuid = QStringLiteral("guid-2");
    const QByteArray data = XPFFWriter::data(
        {{mark(QStringLiteral("Intro"), 3725.9), mark(QStringLiteral("A \"quote\""), 10)}, {noImage}});
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<podmarks version=\"1.0\" xmlns=\"" +
                                XPFFWriter::kNamespaceURI.toUtf8() +
                                "\">\n"
                                "\t<episode title=\"Ep &lt;1&gt;\" guid=\"guid-1\">\n"
                                "\t\t<source title=\"Show\" url=\"http://host/feed.xml\" "
                                "image=\"http://host/art.png?a=1&amp;b=2\" />\n"
                                "\t\t<mark title=\"Intro\" time=\"01:02:05\" />\n"
                                "\t\t<mark title=\"A &quot;quote&quot;\" time=\"00:00:10\" />\n"
                                "\t</episode>\n"
                                "\t<episode title=\"Ep &lt;1&gt;\" guid=\"guid-2\">\n"
                                "\t\t<source title=\"Show\" url=\"http://host/feed.xml\" />\n"
                                "\t\t<mark title=\"Other\" time=\"00:00:05\" />\n"
                                "\t</episode>\n"
                                "</podmarks>\n";
    EXPECT_EQ(data, expected);
    // With no groups the root element is still written, as an open and a close tag.
    EXPECT_EQ(XPFFWriter::data({}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<podmarks version=\"1.0\" xmlns=\"" +
                  XPFFWriter::kNamespaceURI.toUtf8() + "\">\n</podmarks>\n");

    XPFFParserDelegate reader;
    ASSERT_TRUE(reader.read(data).isNull());
    ASSERT_EQ(reader.bookmarks().size(), 3);
    const XPFFBookmark& first = reader.bookmarks()[0];
    EXPECT_EQ(first.title, QStringLiteral("Intro"));
    // Written as 01:02:05 from 3725.9, so the fraction is gone.
    EXPECT_EQ(first.position, 3725);
    EXPECT_EQ(first.episodeTitle, QStringLiteral("Ep <1>"));
    EXPECT_EQ(first.imageURL.string(), QStringLiteral("http://host/art.png?a=1&b=2"));
    // The hash does not stand in the document; the reader derives it from the feed address and the
    // guid.
    EXPECT_EQ(first.episodeHash,
              BREpisode::objectHashFor(Url(QStringLiteral("http://host/feed.xml")), "guid-1"));
    // The first mark of the second group must not inherit the image of the source before it.
    EXPECT_TRUE(reader.bookmarks()[2].imageURL.isEmpty());
    EXPECT_EQ(reader.bookmarks()[2].episodeGuid, QStringLiteral("guid-2"));
}

TEST(XPFFTest, MarksBeforeAnyContextAndBrokenDocuments) {
    XPFFParserDelegate reader;
    // A mark outside any episode is kept with empty context; the other version number and the
    // unknown element cause no error.
    EXPECT_TRUE(reader.read("<podmarks version=\"2\"><mark title=\"lonely\" time=\"1\"/><other/></podmarks>")
                    .isNull());
    ASSERT_EQ(reader.bookmarks().size(), 1);
    EXPECT_TRUE(reader.bookmarks()[0].feedURL.isEmpty());
    EXPECT_TRUE(reader.bookmarks()[0].episodeGuid.isNull());

    // The same reader is used again, and a document that breaks off after a complete mark still
    // reports an error.
    EXPECT_FALSE(reader.read("<podmarks><episode guid=\"g\"><mark time=\"1\"/><mark <").isNull());
}

} // namespace
