#include "BRFeedDocumentReader.h"
#include "HVString.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(BRIMLET_TEST_DATA "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

QString utc(const QDateTime& date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

BRFeedPtr readInline(const char* xml, Error* error = nullptr) {
    return BRFeedDocumentReader::readDocument(QByteArray(xml),
                                              Url(QStringLiteral("http://example.com/feed.xml")), error);
}

const Url kFeedURL(QStringLiteral("http://user:secret@example.com/feed.xml"));

TEST(BRFeedDocumentReader, ReadsRssWithItunesAndContentElements) {
    Error error;
    const BRFeedPtr feed = BRFeedDocumentReader::readDocument(fixture("rss_itunes.xml"), kFeedURL, &error);
    ASSERT_TRUE(feed);
    EXPECT_TRUE(error.isNull()) << error.toString().toStdString();

    EXPECT_EQ(feed->sourceURL().string(), QStringLiteral("http://example.com/feed.xml"));
    EXPECT_EQ(feed->title(), QStringLiteral("Daily Tech")); // subtitle taken off the end
    EXPECT_EQ(feed->subtitle(), QStringLiteral("News about tech"));
    EXPECT_EQ(feed->linkURL().string(), QStringLiteral("http://example.com/show"));
    EXPECT_EQ(feed->paymentURL().string(), QStringLiteral("https://pay.example.com/show"));
    EXPECT_EQ(feed->language(), QStringLiteral("en"));
    EXPECT_EQ(feed->country(), QStringLiteral("US"));
    EXPECT_EQ(feed->copyright(), QStringLiteral("\u00a9 2013 Example"));
    EXPECT_EQ(utc(feed->pubDate()), QStringLiteral("2013-05-05 08:00:00"));
    EXPECT_EQ(feed->generator(), QStringLiteral("Generator 9"));
    EXPECT_EQ(feed->textDescription(), QStringLiteral("Channel <i>description</i>"));
    EXPECT_EQ(feed->summary(), QStringLiteral("Channel description"));
    EXPECT_EQ(feed->author(), QStringLiteral("Jane Doe"));
    EXPECT_EQ(feed->owner(), QStringLiteral("Owner Name"));
    EXPECT_EQ(feed->ownerEmail(), QStringLiteral("owner@example.com"));
    EXPECT_TRUE(feed->explicitContent());
    EXPECT_FALSE(feed->completed());
    EXPECT_TRUE(feed->video());
    // itunes:image is resolved against the feed's link and beats the RSS image.
    EXPECT_EQ(feed->imageURL().string(), QStringLiteral("http://example.com/art/cover.jpg"));
    EXPECT_TRUE(feed->lastUpdate().isValid());

    ASSERT_EQ(feed->categories().size(), 2);
    EXPECT_EQ(feed->categories()[0]->title(), QStringLiteral("Gadgets"));
    ASSERT_TRUE(feed->categories()[0]->parent());
    EXPECT_EQ(feed->categories()[0]->parent()->title(), QStringLiteral("Technology"));
    EXPECT_EQ(feed->categories()[1]->title(), QStringLiteral("Comedy"));
    EXPECT_FALSE(feed->categories()[1]->parent());

    EXPECT_EQ(feed->contentHash(),
              MD5Hash(QStringLiteral("ep1.mp31234ep2.mp399ep2.pdf0ep3.m4v5cover.jpg10ep5.mp37")));

    // The picture-only item is dropped.
    ASSERT_EQ(feed->episodes().size(), 4);
    const BREpisodePtr first = feed->episodes()[0];
    EXPECT_EQ(first->title(), QStringLiteral("Episode")); // "<one>" reads as a tag
    EXPECT_EQ(first->guid(), QStringLiteral(" ep-1 "));
    EXPECT_EQ(first->objectHash(), MD5Hash(QStringLiteral("http://example.com/feed.xml ep-1 ")));
    EXPECT_EQ(utc(first->pubDate()), QStringLiteral("2013-05-01 12:30:00"));
    EXPECT_EQ(first->textDescription(), QStringLiteral("<p>Show <b>notes</b> one</p>"));
    EXPECT_EQ(first->subtitle(), QStringLiteral("Show notes one"));
    EXPECT_EQ(first->duration(), 3723);
    EXPECT_TRUE(first->explicitContent());
    EXPECT_EQ(first->deeplink().string(), QStringLiteral("http://example.com/ep1#t=0"));
    EXPECT_EQ(first->feed(), feed);
    ASSERT_EQ(first->media().size(), 1);
    EXPECT_EQ(first->media()[0]->fileURL().string(), QStringLiteral("http://example.com/media/ep1.mp3"));
    EXPECT_EQ(first->media()[0]->byteSize(), 1234u);
    ASSERT_EQ(first->chapters().size(), 4);
    const double starts[] = {0, 62.25, 75, 1.5};
    for (int i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(first->chapters()[i]->time(), starts[i]) << i;
    EXPECT_EQ(first->chapters()[1]->title(), QStringLiteral("Topic"));
    EXPECT_EQ(first->chapters()[1]->linkURL().string(), QStringLiteral("http://example.com/topic"));
    EXPECT_EQ(first->chapters()[1]->imageURL().string(), QStringLiteral("http://example.com/topic.jpg"));
    EXPECT_EQ(first->chapters()[1]->episode(), first);

    const BREpisodePtr second = feed->episodes()[1];
    EXPECT_EQ(second->textDescription(), QStringLiteral("Line one<br>\nLine two"));
    EXPECT_EQ(second->duration(), 90);
    ASSERT_EQ(second->media().size(), 2);
    EXPECT_EQ(second->media()[0]->mimeType(), QStringLiteral("audio/mpeg")); // fixed from octet-stream
    EXPECT_EQ(second->media()[1]->mimeType(), QStringLiteral("application/pdf"));
    EXPECT_EQ(second->preferedMedium(), second->media()[0]);
    EXPECT_FALSE(second->video());

    const BREpisodePtr third = feed->episodes()[2];
    EXPECT_EQ(third->media()[0]->mimeType(), QStringLiteral("video/x-m4v"));
    EXPECT_TRUE(third->video());
    EXPECT_EQ(third->duration(), 90);
    EXPECT_EQ(third->subtitle(), QStringLiteral("Given subtitle"));
    EXPECT_EQ(third->paymentURL().string(), QStringLiteral("http://flattr.com/thing/1&x=2"));

    const BREpisodePtr fifth = feed->episodes()[3];
    EXPECT_EQ(fifth->media()[0]->mimeType(), QStringLiteral("audio/mp3"));
    EXPECT_EQ(fifth->textDescription(), QStringLiteral("Longer description that comes later and wins"));
    const QString expectedGuid = QStringLiteral("Audio_mp3_type_kept#20130504123000");
    EXPECT_EQ(fifth->guid(), expectedGuid);
    EXPECT_EQ(fifth->objectHash(), MD5Hash(QStringLiteral("http://example.com/feed.xml") + expectedGuid));
}

TEST(BRFeedDocumentReader, KeepsCredentialsBesideTheSourceURL) {
    BRFeedDocumentReader reader;
    reader.setURL(kFeedURL);
    reader.setCredentials(QStringLiteral("user"), QStringLiteral("secret"));
    reader.readPasses(fixture("rss_itunes.xml"));
    ASSERT_TRUE(reader.feed());
    EXPECT_EQ(reader.feed()->username(), QStringLiteral("user"));
    EXPECT_EQ(reader.feed()->password(), QStringLiteral("secret"));
    EXPECT_EQ(reader.selfURL().string(), QStringLiteral("http://example.com/feed.xml"));
    ASSERT_EQ(reader.alternateFeeds().size(), 2);
    EXPECT_EQ(reader.alternateFeeds()[1].value(QStringLiteral("href")),
              QStringLiteral("http://example.com/feed-aac.xml"));
}

TEST(BRFeedDocumentReader, ReadsAtomWithPagingLinksAndInlineXhtml) {
    BRFeedDocumentReader reader;
    reader.setURL(Url(QStringLiteral("http://example.com/atom")));
    reader.readPasses(fixture("atom_paging.xml"));
    reader.finishValues();
    const BRFeedPtr feed = reader.feed();
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->title(), QStringLiteral("Atom Show"));
    EXPECT_EQ(feed->subtitle(), QStringLiteral("An Atom podcast"));
    EXPECT_EQ(feed->language(), QStringLiteral("de"));
    EXPECT_EQ(feed->country(), QStringLiteral("AT"));
    EXPECT_EQ(feed->linkURL().string(), QStringLiteral("http://example.com/atom"));
    EXPECT_EQ(feed->firstPageURL().string(), QStringLiteral("http://example.com/atom?page=1"));
    EXPECT_EQ(feed->nextPageURL().string(), QStringLiteral("http://example.com/atom?page=2"));
    EXPECT_EQ(feed->lastPageURL().string(), QStringLiteral("http://example.com/atom?page=3"));
    EXPECT_TRUE(feed->prevPageURL().isEmpty());
    EXPECT_EQ(utc(feed->pubDate()), QStringLiteral("2013-05-01 10:00:00"));
    EXPECT_EQ(feed->author(), QStringLiteral("Atom Author"));
    EXPECT_EQ(feed->imageURL().string(), QStringLiteral("http://example.com/logo.png"));
    ASSERT_EQ(reader.alternateFeeds().size(), 1);
    EXPECT_EQ(reader.alternateFeeds()[0].value(QStringLiteral("title")), QStringLiteral("Related page"));

    ASSERT_EQ(feed->episodes().size(), 2);
    const BREpisodePtr entry = feed->episodes()[0];
    EXPECT_EQ(entry->guid(), QStringLiteral("urn:uuid:1"));
    EXPECT_EQ(utc(entry->pubDate()), QStringLiteral("2013-05-02 10:00:00")); // "updated" came last
    EXPECT_EQ(entry->author(), QStringLiteral("Entry Author"));
    EXPECT_EQ(entry->link().string(), QStringLiteral("http://example.com/atom/1.html"));
    ASSERT_EQ(entry->media().size(), 1);
    EXPECT_EQ(entry->media()[0]->byteSize(), 42u);
    // Escaped markup in the document stays text in the show notes.
    EXPECT_EQ(entry->textDescription(),
              QStringLiteral("<div xmlns=\"http://www.w3.org/1999/xhtml\" ><p class=\"x\" >Hello "
                             "&lt;script&gt;alert(1)&lt;/script&gt; &amp; bye</p></div>"));
    const BREpisodePtr second = feed->episodes()[1];
    EXPECT_TRUE(second->textDescription().isNull()); // untyped content is ignored
    EXPECT_EQ(second->subtitle(), QStringLiteral("Plain summary"));
}

TEST(BRFeedDocumentReader, ReadsTheEncodingsExpatLacks) {
    const struct {
        const char* file;
        const char* title;
        const char* episode;
    } cases[] = {
        {"windows1251.xml", "Подкаст", "Выпуск 1"},
        {"koi8r.xml", "Подкаст", "Выпуск 2"},
        {"shift_jis.xml", "ポッドキャスト", "第1回"},
        // No declaration and not UTF-8: the first reading fails, the second reads Windows-1251.
        {"undeclared1251.xml", "Подкаст", "Выпуск 1"},
    };
    for (const auto& c : cases) {
        Error error;
        const BRFeedPtr feed = BRFeedDocumentReader::readDocument(fixture(c.file), kFeedURL, &error);
        ASSERT_TRUE(feed) << c.file;
        EXPECT_TRUE(error.isNull()) << c.file << " " << error.toString().toStdString();
        EXPECT_EQ(feed->title(), QString::fromUtf8(c.title)) << c.file;
        ASSERT_EQ(feed->episodes().size(), 1) << c.file;
        EXPECT_EQ(feed->episodes()[0]->title(), QString::fromUtf8(c.episode)) << c.file;
    }
}

TEST(BRFeedDocumentReader, ReadsAgainAfterAnInvalidCharacterWithFreshState) {
    BRFeedDocumentReader reader;
    reader.setURL(kFeedURL);
    const auto result = reader.readPasses(fixture("control_character.xml"));
    EXPECT_TRUE(result.error.isNull()) << result.error.toString().toStdString();
    ASSERT_TRUE(reader.feed());
    ASSERT_EQ(reader.feed()->episodes().size(), 2);
    EXPECT_EQ(reader.feed()->episodes()[1]->textDescription(), QStringLiteral("Ring the bell  here & there"));
    // The first reading's enclosure is not counted twice.
    EXPECT_EQ(reader.contentHashString(), QStringLiteral("a.mp31b.mp32"));
}

TEST(BRFeedDocumentReader, TellsAnInvalidCharacterFromOtherErrors) {
    BRFeedDocumentReader reader;
    EXPECT_EQ(reader.read("<r>a\x01</r>").code(), BRFeedDocumentReader::kInvalidCharacterCode);
    reader.forgetCollectedState();
    EXPECT_EQ(reader.read("<r>&#27;</r>").code(), BRFeedDocumentReader::kInvalidCharacterCode);
    reader.forgetCollectedState();
    const Error mismatched = reader.read("<r><a></b></r>");
    EXPECT_EQ(mismatched.domain(), kXMLParserErrorDomain);
    EXPECT_NE(mismatched.code(), BRFeedDocumentReader::kInvalidCharacterCode);
    reader.forgetCollectedState();
    EXPECT_NE(reader.read("<r>a & b</r>").code(), BRFeedDocumentReader::kInvalidCharacterCode);
}

// Documents are handed to expat in slices: items, texts and errors that straddle them are read
// as in one piece, and an invalid character is still told from other errors.
TEST(BRFeedDocumentReader, ReadsDocumentsLargerThanOneSliceAsOnePiece) {
    QByteArray xml = "<rss><channel><title>Big</title>";
    const QByteArray notes(700, 'n');
    for (int i = 0; i < 1500; ++i)
        xml += "<item><title>Episode " + QByteArray::number(i) + "</title><description>" + notes +
               "</description><enclosure url=\"http://e.com/" + QByteArray::number(i) + ".mp3\"/></item>";
    xml += "</channel></rss>";
    ASSERT_GT(xml.size(), 1024 * 1024);
    const BRFeedPtr feed = BRFeedDocumentReader::readDocument(xml, kFeedURL);
    ASSERT_TRUE(feed);
    ASSERT_EQ(feed->episodes().size(), 1500);
    EXPECT_EQ(feed->episodes()[1499]->title(), QStringLiteral("Episode 1499"));
    EXPECT_EQ(feed->episodes()[1499]->textDescription(), QString::fromLatin1(notes));

    QByteArray broken = xml;
    broken.insert(broken.indexOf("<title>Episode 1200<"), '\x01');
    BRFeedDocumentReader reader;
    EXPECT_EQ(reader.read(broken).code(), BRFeedDocumentReader::kInvalidCharacterCode);
    reader.forgetCollectedState();
    const auto result = reader.readPasses(broken);
    EXPECT_TRUE(result.error.isNull());
    EXPECT_EQ(reader.episodes().size(), 1500);
    reader.forgetCollectedState();
    EXPECT_EQ(reader.read(QByteArray()).domain(), kXMLParserErrorDomain);
}

TEST(BRFeedDocumentReader, SecondPassBodies) {
    EXPECT_EQ(BRFeedDocumentReader::secondPassBody("a & b\x1b\x01\tc&amp;"), QByteArray("a &amp; b\tc&amp;"));
    const QByteArray declared =
        QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?><t>") + "\xcf" + "</t>";
    EXPECT_EQ(QString::fromUtf8(BRFeedDocumentReader::secondPassBody(declared)),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><t>\u041f</t>"));
    // Valid UTF-8 stays UTF-8; a declared Latin-1 stays Latin-1; vertical tab and form feed go.
    EXPECT_EQ(QString::fromUtf8(BRFeedDocumentReader::secondPassBody("<t>Gr\xc3\xbc\xc3\x9f"
                                                                     "e\x0b\x0c\x01</t>")),
              QStringLiteral("<t>Gr\u00fc\u00dfe</t>"));
    EXPECT_EQ(QString::fromUtf8(BRFeedDocumentReader::secondPassBody(
                  "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t>\xfc\x1b</t>")),
              QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><t>\u00fc</t>"));
}

// UTF-8 bodies are prepared on their bytes: the same result as decoding and encoding them again,
// and the very bytes when there is nothing to prepare (but the declared name's letter case).
TEST(BRFeedDocumentReader, SecondPassBodiesOfUtf8Documents) {
    const struct {
        QByteArray body;
        QByteArray prepared;
        bool readsAlike;
    } cases[] = {
        {"<r>caf\xC3\xA9 \xF0\x9F\x8E\x99 &amp; &#1;</r>", "<r>caf\xC3\xA9 \xF0\x9F\x8E\x99 &amp; &#1;</r>",
         true},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>",
         true},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><r/>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r/>",
         true},
        {"\xEF\xBB\xBF<r/>", "<r/>", false},
        {"\xEF\xBB\xBF\xEF\xBB\xBF<r/>", "<r/>", false},
        // U+FFFE and U+FFFF go; U+FFFD stays.
        {"<r>a\xEF\xBF\xBE"
         "b\xEF\xBF\xBF"
         "c\xEF\xBF\xBD</r>",
         "<r>abc\xEF\xBF\xBD</r>", false},
        {"<r>a &</r>&", "<r>a &</r>&", true},
        {"<r>a & b\x7F\x1F</r>", "<r>a &amp; b\x7F</r>", false},
        // Not UTF-8 (an overlong form, a surrogate, beyond U+10FFFF, a sequence cut short): read
        // as Windows-1251.
        {"<r>\xC0\x80</r>", "<r>\xD0\x90\xD0\x82</r>", false},
        {"<r>\xED\xA0\x80</r>", "<r>\xD0\xBD\xC2\xA0\xD0\x82</r>", false},
        {"<r>\xF4\x90\x80\x80</r>", "<r>\xD1\x84\xD1\x92\xD0\x82\xD0\x82</r>", false},
        {"<r>\xC3</r>", "<r>\xD0\x93</r>", false},
    };
    for (const auto& c : cases) {
        bool readsAlike = !c.readsAlike;
        const QByteArray prepared = BRFeedDocumentReader::secondPassBody(c.body, &readsAlike);
        EXPECT_EQ(prepared.toHex(' '), c.prepared.toHex(' ')) << c.body.toHex(' ').toStdString();
        EXPECT_EQ(readsAlike, c.readsAlike) << c.body.toHex(' ').toStdString();
    }
}

// A well-formed document without episodes would give the same values when read again: the fetch
// reads it once. One with something to prepare, or read after another document, is read twice.
TEST(BRFeedDocumentReader, ReadsADocumentWithoutEpisodesAgainOnlyWhenThatCanChangeIt) {
    const struct {
        QByteArray body;
        int readings;
        qsizetype lastLength; // of the body read last
    } cases[] = {
        {fixture("no_enclosures.xml"), 1, 137},
        {"<?xml version=\"1.0\" encoding=\"utf-8\"?><rss><channel><title>T</title></channel></rss>", 1, 84},
        {"\xEF\xBB\xBF<rss><channel><title>T</title></channel></rss>", 2, 46},
        {"<rss><channel><title>A & B</title></channel></rss>", 2, 54},
        {"<opml><body/></opml>", 1, 20},
        {"<rss><channel><title>T</title>", 1, 30},
    };
    for (const auto& c : cases) {
        BRFeedDocumentReader reader;
        int asked = 0;
        reader.setCancelTest([&] {
            ++asked;
            return false;
        });
        reader.setURL(kFeedURL);
        const auto result = reader.readPasses(c.body);
        // The cancellation test is asked at every element start and after every reading.
        const int elements = int(c.body.count('<') - c.body.count("</") - c.body.count("<?"));
        EXPECT_EQ(asked, (elements + 1) * c.readings) << c.body.toStdString();
        EXPECT_EQ(result.lastBodyLength, c.lastLength) << c.body.toStdString();
    }

    // The same values as two readings made: the feed, its title and no error.
    Error error;
    const BRFeedPtr feed = BRFeedDocumentReader::readDocument(fixture("no_enclosures.xml"), kFeedURL, &error);
    ASSERT_TRUE(feed);
    EXPECT_TRUE(error.isNull());
    EXPECT_EQ(feed->title(), QStringLiteral("Text only"));
    EXPECT_TRUE(feed->episodes().isEmpty());
    Error notAFeed;
    EXPECT_FALSE(BRFeedDocumentReader::readDocument("<opml><body/></opml>", kFeedURL, &notAFeed));
    EXPECT_TRUE(notAFeed.isNull());

    // After another document's values (an alternate feed's switch forgets them first), the state
    // a second reading starts from differs from the first's: both readings happen.
    BRFeedDocumentReader reader;
    reader.setURL(kFeedURL);
    reader.readPasses("<rss><channel><title>First</title><itunes:category text=\"A\"/></channel></rss>");
    reader.resetElementState();
    reader.readPasses("<rss><channel><title>Second</title></channel></rss>");
    ASSERT_TRUE(reader.feed());
    EXPECT_EQ(reader.feed()->title(), QStringLiteral("Second"));
    EXPECT_TRUE(reader.categories().isEmpty());
}

// One stray control byte in a UTF-8 feed, with or without a byte-order mark: the second reading
// keeps the text as written and every episode after the byte.
TEST(BRFeedDocumentReader, AStrayControlByteLosesNothingAndKeepsTheEncoding) {
    const QByteArray document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\"><channel>"
                                "<title>Gr\xc3\xbc\xc3\x9f"
                                "e</title>"
                                "<item><title>Eins</title><guid>1</guid><enclosure "
                                "url=\"http://example.com/1.mp3\" type=\"audio/mpeg\"/></item>"
                                "<item><title>Zwei\x0b drei</title><guid>2</guid><enclosure "
                                "url=\"http://example.com/2.mp3\" type=\"audio/mpeg\"/></item>"
                                "<item><title>Vier\x0c</title><guid>3</guid><enclosure "
                                "url=\"http://example.com/3.mp3\" type=\"audio/mpeg\"/></item>"
                                "</channel></rss>";
    for (const QByteArray& body : {document, QByteArray("\xEF\xBB\xBF") + document}) {
        SCOPED_TRACE(body.startsWith("\xEF") ? "with a byte-order mark" : "without");
        const BRFeedPtr feed = BRFeedDocumentReader::readDocument(body, kFeedURL);
        ASSERT_TRUE(feed);
        EXPECT_EQ(feed->title(), QStringLiteral("Gr\u00fc\u00dfe"));
        ASSERT_EQ(feed->episodes().size(), 3);
        EXPECT_EQ(feed->episodes()[1]->title(), QStringLiteral("Zwei drei"));
        EXPECT_EQ(feed->episodes()[2]->title(), QStringLiteral("Vier"));
    }
}

// Addresses a browser would follow are followed: odd characters are percent-encoded, relative and
// scheme-relative ones resolved against the feed's address (without its credentials); a negative
// duration is none.
TEST(BRFeedDocumentReader, EnclosureAndLinkAddressesReadAsABrowserReadsThem) {
    const QByteArray document =
        "<rss version=\"2.0\" "
        "xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"><channel><title>T</title>"
        "<item><guid>1</guid><link>http://example.com/ep/\xc3\xbc"
        "ber|1</link><itunes:duration>-50</itunes:duration>"
        "<enclosure url=\" http://example.com/media/Gr\xc3\xbc\xc3\x9f"
        "e Folge|1{x}.mp3?a=50% \" type=\"audio/mpeg\"/></item>"
        "<item><guid>2</guid><enclosure url=\"/media/two.mp3\" type=\"audio/mpeg\"/></item>"
        "<item><guid>3</guid><enclosure url=\"//cdn.example.com/three.mp3\" type=\"audio/mpeg\"/></item>"
        "<item><guid>4</guid><enclosure url=\"http://example.com/four.mp3\" type=\"audio/mpeg\"/></item>"
        "</channel></rss>";
    const BRFeedPtr feed = BRFeedDocumentReader::readDocument(document, kFeedURL);
    ASSERT_TRUE(feed);
    ASSERT_EQ(feed->episodes().size(), 4);
    const auto address = [&](int i) {
        return feed->episodes()[i]->media().value(0) ? feed->episodes()[i]->media()[0]->fileURL().string()
                                                     : QString();
    };
    EXPECT_EQ(address(0),
              QStringLiteral("http://example.com/media/Gr%C3%BC%C3%9Fe%20Folge%7C1%7Bx%7D.mp3?a=50%25"));
    EXPECT_EQ(address(1), QStringLiteral("http://example.com/media/two.mp3"));
    EXPECT_EQ(address(2), QStringLiteral("http://cdn.example.com/three.mp3"));
    EXPECT_EQ(address(3), QStringLiteral("http://example.com/four.mp3"));
    EXPECT_EQ(feed->episodes()[0]->link().string(), QStringLiteral("http://example.com/ep/%C3%BCber%7C1"));
    EXPECT_EQ(feed->episodes()[0]->duration(), 0);
}

TEST(BRFeedDocumentReader, DocumentsThatAreNoFeeds) {
    BRFeedDocumentReader html;
    const auto page = html.readPasses(fixture("page.html"));
    EXPECT_TRUE(page.resultIsHTML);
    EXPECT_EQ(page.error.code(), BRFeedDocumentReader::kStoppedCode);

    Error error;
    EXPECT_FALSE(BRFeedDocumentReader::readDocument(fixture("subscriptions.opml"), kFeedURL, &error));
    EXPECT_TRUE(error.isNull());

    const BRFeedPtr text = BRFeedDocumentReader::readDocument(fixture("no_enclosures.xml"), kFeedURL, &error);
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->episodes().isEmpty());
    EXPECT_TRUE(text->contentHash().isNull());
}

TEST(BRFeedDocumentReader, LanguageAndCountry) {
    const struct {
        const char* language;
        const char* expectedLanguage;
        const char* expectedCountry;
    } cases[] = {{"en-us", "en", "US"}, {"de", "de", ""}, {"zh-Hant-TW", "", ""}, {"pt_BR", "pt", "BR"}};
    for (const auto& c : cases) {
        const QByteArray xml =
            QByteArray("<rss><channel><language>") + c.language + "</language></channel></rss>";
        const BRFeedPtr feed = BRFeedDocumentReader::readDocument(xml, Url(QStringLiteral("http://e.com/f")));
        ASSERT_TRUE(feed);
        EXPECT_EQ(feed->language(), QString::fromUtf8(c.expectedLanguage)) << c.language;
        EXPECT_EQ(feed->country(), QString::fromUtf8(c.expectedCountry)) << c.language;
    }
    // An Atom feed without xml:lang keeps no language from some descendant's text.
    const BRFeedPtr atom =
        readInline("<feed><title>T</title><entry><title>Hello there</title></entry></feed>");
    ASSERT_TRUE(atom);
    EXPECT_TRUE(atom->language().isEmpty());
}

TEST(BRFeedDocumentReader, ChannelAndItemRules) {
    // A title in a later channel element replaces the channel's own.
    BRFeedPtr feed = readInline("<rss><channel><title>Own</title><textInput><title>Later</title></textInput>"
                                "</channel></rss>");
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->title(), QStringLiteral("Later"));

    // The iTunes elements under another prefix are not read.
    feed = readInline("<rss xmlns:it=\"http://www.itunes.com/dtds/podcast-1.0.dtd\"><channel><title>T</title>"
                      "<it:author>A</it:author><it:explicit>yes</it:explicit></channel></rss>");
    ASSERT_TRUE(feed);
    EXPECT_TRUE(feed->author().isNull());
    EXPECT_FALSE(feed->explicitContent());

    // A missing title and subtitle get defaults; long show notes make a cut subtitle.
    const QString notes = QString(300, u'x');
    const QByteArray xml =
        "<rss><channel><item><description>" + notes.toUtf8() +
        "</description><enclosure url=\"http://e.com/a.mp3\"/></item>"
        "<item><title>Moved</title><guid>g</guid><enclosure url=\"http://e.com/b.mp3\"/></item>"
        "<itunes:new-feed-url> http://new.example.com/feed </itunes:new-feed-url>"
        "</channel></rss>";
    feed = readInline(xml.constData());
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->title(), QStringLiteral("Untitled"));
    EXPECT_EQ(feed->changedSourceURL().string(), QStringLiteral("http://new.example.com/feed"));
    ASSERT_EQ(feed->episodes().size(), 2);
    EXPECT_EQ(feed->episodes()[0]->title(), QStringLiteral("Untitled"));
    EXPECT_EQ(feed->episodes()[0]->subtitle(), QString(140, u'x') + QChar(0x2026));
    EXPECT_TRUE(feed->episodes()[0]->pubDate().isValid());
    // The guid is made before the title and date defaults.
    EXPECT_EQ(feed->episodes()[0]->guid(), QStringLiteral("(null)#(null)"));
    // Items that follow the channel inside "rss" are still read.
    EXPECT_EQ(feed->episodes()[1]->guid(), QStringLiteral("g"));
}

TEST(BRFeedDocumentReader, ContentDescriptionOrder) {
    const struct {
        const char* item;
        const char* expected;
    } cases[] = {
        {"<description>a long description</description><content:encoded>short</content:encoded>", "short"},
        {"<content:encoded>short</content:encoded><description>a long description</description>",
         "a long description"},
        {"<content:encoded>the longest text here</content:encoded><description>shorter</description>",
         "the longest text here"},
        {"<itunes:description>abc</itunes:description><content type=\"html\">x</content>", "x"},
        // Lengths count UTF-16 code units, not bytes.
        {"<content:encoded>\xc3\xa9\xc3\xa9\xc3\xa9</content:encoded><description>abcd</description>",
         "abcd"},
        {"<content:encoded>\xf0\x9f\x98\x80\xf0\x9f\x98\x80</content:encoded><description>abcd</description>",
         "\xf0\x9f\x98\x80\xf0\x9f\x98\x80"},
        // A plain-text description is compared with its line-break tags.
        {"<description>a\nb</description><itunes:description>a&lt;br>\nbc</itunes:description>", "a<br>\nbc"},
        {"<description>a\nbc</description><itunes:description>a&lt;br>\nb</itunes:description>", "a<br>\nbc"},
        {"<content type=\"html\">x</content><xhtml:body><p>y</p></xhtml:body>", "<p >y</p>"},
        {"<xhtml:body><p>y</p></xhtml:body><description>a longer text</description>", "a longer text"},
    };
    for (const auto& c : cases) {
        const QByteArray xml = QByteArray("<rss><channel><item>") + c.item +
                               "<enclosure url=\"http://e.com/a.mp3\"/></item></channel></rss>";
        const BRFeedPtr feed = readInline(xml.constData());
        ASSERT_TRUE(feed && feed->episodes().size() == 1) << c.item;
        EXPECT_EQ(feed->episodes()[0]->textDescription(), QString::fromUtf8(c.expected)) << c.item;
    }
}

TEST(BRFeedDocumentReader, AnEnclosingElementReadsTheTextOfItsLastChild) {
    const BRFeedPtr feed = readInline("<rss><channel><item><itunes:subtitle><description>inner</description>"
                                      "</itunes:subtitle><enclosure url=\"http://e.com/a.mp3\"/></item>"
                                      "</channel></rss>");
    ASSERT_TRUE(feed && feed->episodes().size() == 1);
    EXPECT_EQ(feed->episodes()[0]->subtitle(), QStringLiteral("inner"));
    EXPECT_EQ(feed->episodes()[0]->textDescription(), QStringLiteral("inner"));
}

TEST(BRFeedDocumentReader, StopsWhenCancelled) {
    BRFeedDocumentReader reader;
    reader.setCancelTest([] { return true; });
    const auto result = reader.readPasses(fixture("rss_itunes.xml"));
    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(reader.feed());
}

} // namespace
