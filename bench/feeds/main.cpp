// Reads feed files (or three generated feeds: 400 items of a popular show's feed, about 14 KB each
// with the show notes three times, dense with links and lists, about 5.6 MB; 5,000 items shaped
// like real podcast feeds, with about 2 KB of escaped HTML per item in the summary and the
// description, CDATA content and many namespaces; and the plainer one of about 15 MB) into
// parsed-feed values and, in the same run, makes bare expat passes over the same bytes; prints the
// episode count and the throughput of each. The reader should stay within twice the time of the
// faster bare pass.
#include "ArbitraryDateParser.h"
#include "BRFeedDocumentReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <expat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

QByteArray generatedFeed(int items) {
    QByteArray xml;
    xml.reserve(qsizetype(items) * 3200 + 4096);
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" "
           "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
           "xmlns:atom=\"http://www.w3.org/2005/Atom\">\n"
           "<channel>\n<title>Generated Show</title>\n<link>http://example.com/show</link>\n"
           "<atom:link rel=\"self\" type=\"application/rss+xml\" href=\"http://example.com/feed.xml\"/>\n"
           "<language>en-us</language>\n<itunes:author>Bench Author</itunes:author>\n"
           "<itunes:image href=\"http://example.com/cover.jpg\"/>\n"
           "<itunes:category text=\"Technology\"><itunes:category text=\"Podcasting\"/></itunes:category>\n"
           "<description>A generated feed for measuring the reader.</description>\n";
    const QByteArray paragraph =
        "<p>In this episode we talk about feeds, parsers and the many small details of dates, "
        "enclosures and show notes. <a href=\"http://example.com/link\">A link</a> and <b>bold</b> "
        "text.</p>\n";
    for (int i = 0; i < items; ++i) {
        const QByteArray n = QByteArray::number(i);
        xml += "<item>\n<title>Episode " + n + ": A title of ordinary length</title>\n";
        xml += "<link>http://example.com/episodes/" + n + "</link>\n";
        xml += "<guid isPermaLink=\"false\">urn:example:episode:" + n + "</guid>\n";
        xml += "<pubDate>Tue, 05 May 2013 10:" + QByteArray::number(10 + i % 50) + ":00 +0200</pubDate>\n";
        xml += "<itunes:author>Bench Author</itunes:author>\n<itunes:duration>1:02:" +
               QByteArray::number(10 + i % 50) + "</itunes:duration>\n";
        xml += "<itunes:subtitle>The subtitle of episode " + n + "</itunes:subtitle>\n";
        xml += "<itunes:summary>A summary of episode " + n +
               " that is a little longer than the subtitle.</itunes:summary>\n";
        xml += "<itunes:explicit>no</itunes:explicit>\n";
        xml += "<description><![CDATA[";
        for (int p = 0; p < 6; ++p)
            xml += paragraph;
        xml += "]]></description>\n<content:encoded><![CDATA[";
        for (int p = 0; p < 6; ++p)
            xml += paragraph;
        xml += "]]></content:encoded>\n";
        xml += "<enclosure url=\"http://media.example.com/episodes/episode-" + n + ".mp3\" length=\"" +
               QByteArray::number(30000000 + i) + "\" type=\"audio/mpeg\"/>\n</item>\n";
    }
    xml += "</channel>\n</rss>\n";
    return xml;
}

// What real feeds carry: escaped HTML show notes in itunes:summary and description (about 2 KB
// together), the same notes as CDATA content, several namespaces and images per item.
QByteArray realisticFeed(int items) {
    QByteArray xml;
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" "
           "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
           "xmlns:atom=\"http://www.w3.org/2005/Atom\" "
           "xmlns:googleplay=\"http://www.google.com/schemas/play-podcasts/1.0\" "
           "xmlns:podcast=\"https://podcastindex.org/namespace/1.0\" "
           "xmlns:media=\"http://search.yahoo.com/mrss/\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
           "<channel>\n<title>Real Show</title>\n<link>http://example.com/show</link>\n"
           "<atom:link rel=\"self\" type=\"application/rss+xml\" href=\"http://example.com/feed.xml\"/>\n"
           "<language>en-us</language>\n<itunes:author>Bench Author</itunes:author>\n"
           "<googleplay:author>Bench Author</googleplay:author>\n"
           "<itunes:image href=\"http://example.com/cover.jpg\"/>\n"
           "<itunes:category text=\"Technology\"><itunes:category text=\"Podcasting\"/></itunes:category>\n"
           "<description>A generated feed shaped like the real ones.</description>\n";
    QByteArray notes;
    while (notes.size() < 750)
        notes += "<p>We talk about <a href=\"https://example.com/" + QByteArray::number(notes.size()) +
                 "\">links</a>, <b>news</b> &amp; <i>more</i> things from the week.</p>";
    QByteArray escaped = notes;
    escaped.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\"", "&quot;");
    for (int i = 0; i < items; ++i) {
        const QByteArray n = QByteArray::number(i);
        xml += "<item>\n<title>Episode " + n + ": A title of ordinary length</title>\n";
        xml += "<link>http://example.com/episodes/" + n + "</link>\n";
        xml += "<guid isPermaLink=\"false\">urn:example:episode:" + n + "</guid>\n";
        xml += "<dc:creator>Bench Author</dc:creator>\n";
        xml += "<pubDate>Tue, 05 May 2013 10:" + QByteArray::number(10 + i % 50) + ":00 +0200</pubDate>\n";
        xml += "<itunes:duration>1:02:" + QByteArray::number(10 + i % 50) + "</itunes:duration>\n";
        xml += "<itunes:episodeType>full</itunes:episodeType><itunes:explicit>false</itunes:explicit>\n";
        xml += "<itunes:image href=\"http://example.com/episodes/" + n + ".jpg\"/>\n";
        xml += "<itunes:summary>" + escaped + "</itunes:summary>\n";
        xml += "<description>" + escaped + "</description>\n";
        xml += "<content:encoded><![CDATA[" + notes + "]]></content:encoded>\n";
        xml += "<podcast:transcript url=\"http://example.com/episodes/" + n + ".vtt\" type=\"text/vtt\"/>\n";
        xml += "<enclosure url=\"http://media.example.com/episodes/episode-" + n + ".mp3\" length=\"" +
               QByteArray::number(30000000 + i) + "\" type=\"audio/mpeg\"/>\n</item>\n";
    }
    xml += "</channel>\n</rss>\n";
    return xml;
}

// An item of a popular show as its host writes it, about 14 KB: the same show notes three times
// (HTML as CDATA in description and content:encoded, about 4.5 KB each, dense with links and
// lists; the plain text in itunes:summary), about 64 elements with people, images, keywords,
// transcripts, soundbites and value recipients in several namespaces, and a few characters
// beyond ASCII as real notes have them.
QByteArray popularShowFeed(int items) {
    QByteArray xml;
    xml.reserve(qsizetype(items) * 11500 + 8192);
    xml +=
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" "
        "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
        "xmlns:atom=\"http://www.w3.org/2005/Atom\" "
        "xmlns:googleplay=\"http://www.google.com/schemas/play-podcasts/1.0\" "
        "xmlns:podcast=\"https://podcastindex.org/namespace/1.0\" "
        "xmlns:media=\"http://search.yahoo.com/mrss/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:psc=\"http://podlove.org/simple-chapters\">\n"
        "<channel>\n<title>Popular Show</title>\n<link>https://example.com/show</link>\n"
        "<atom:link rel=\"self\" type=\"application/rss+xml\" href=\"https://example.com/feed.xml\"/>\n"
        "<atom:link rel=\"hub\" href=\"https://pubsubhubbub.example.com/\"/>\n"
        "<language>en-us</language>\n<copyright>© 2024 Example Media</copyright>\n"
        "<itunes:author>Example Media</itunes:author>\n<googleplay:author>Example Media</googleplay:author>\n"
        "<itunes:owner><itunes:name>Example Media</itunes:name>"
        "<itunes:email>podcasts@example.com</itunes:email></itunes:owner>\n"
        "<itunes:image href=\"https://example.com/cover-3000.jpg\"/>\n"
        "<image><url>https://example.com/cover-1400.jpg</url><title>Popular Show</title>"
        "<link>https://example.com/show</link></image>\n"
        "<itunes:category text=\"Society &amp; Culture\"><itunes:category text=\"Documentary\"/>"
        "</itunes:category>\n<itunes:category text=\"Comedy\"/>\n"
        "<itunes:type>episodic</itunes:type>\n<itunes:explicit>true</itunes:explicit>\n"
        "<podcast:guid>0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9</podcast:guid>\n"
        "<podcast:locked owner=\"podcasts@example.com\">no</podcast:locked>\n"
        "<description><![CDATA[<p>A weekly show about everything, with guests.</p>]]></description>\n";
    for (int i = 0; i < items; ++i) {
        const QByteArray n = QByteArray::number(i);
        // The show notes: a paragraph, then lists of links with a paragraph between them, the
        // sponsors, the people, an embedded player.
        QByteArray notes = "<p>This week\xE2\x80\x99s guest is Alex Example, the author of "
                           "<a href=\"https://books.example.com/alex/" +
                           n +
                           "\" target=\"_blank\">A Book of Things</a>. We talk about the news, "
                           "the mail bag and what comes next \xE2\x80\x94 all in episode " +
                           n + ".</p>\n";
        int link = 0;
        auto listItem = [&](const char* what) {
            const QByteArray k = QByteArray::number(link++);
            notes += "<li><a href=\"https://news.example.com/" + n + "/article-" + k +
                     "\" target=\"_blank\">" + what + " number " + k + "</a></li>\n";
        };
        static const char* topics[] = {"Story", "Article", "Paper", "Video", "Thread"};
        for (int list = 0; list < 6; ++list) {
            notes += "<p><strong>Section " + QByteArray::number(list + 1) + "</strong>";
            if (list < 4)
                notes += " with <a href=\"https://example.com/" + n + "/section" + QByteArray::number(list) +
                         "\">more here</a>";
            notes += ":</p>\n<ul>\n";
            for (int entry = 0; entry < 6; ++entry)
                listItem(topics[(list + entry) % 5]);
            notes += "</ul>\n";
        }
        notes += "<p>Sponsors:</p><ul><li><a href=\"https://sponsor.example.com/show\">Sponsor One</a> "
                 "\xE2\x80\x93 use code SHOW</li><li><a href=\"https://sponsor2.example.com/?ref=show\">"
                 "Sponsor Two</a></li></ul>\n";
        notes += "<iframe src=\"https://player.example.com/embed/" + n +
                 "\" width=\"100%\" height=\"180\" frameborder=\"0\"></iframe>\n"
                 "<p>Privacy: <a href=\"https://example.com/privacy\">example.com/privacy</a></p>";
        // The plain text of the notes.
        QByteArray summary;
        for (qsizetype at = 0; at < notes.size();) {
            const qsizetype open = notes.indexOf('<', at);
            if (open < 0) {
                summary += notes.mid(at);
                break;
            }
            summary += notes.mid(at, open - at);
            const qsizetype close = notes.indexOf('>', open);
            at = close < 0 ? notes.size() : close + 1;
        }
        summary.replace("&", "&amp;");

        xml += "<item>\n<title>" + n +
               ": Alex Example on A Book of Things \xE2\x80\x94 and the mail bag</title>\n";
        xml += "<itunes:title>Alex Example on A Book of Things</itunes:title>\n";
        xml += "<link>https://example.com/episodes/" + n + "</link>\n";
        xml += "<guid isPermaLink=\"false\">a1b2c3d4-" + n + "-4e5f-8a9b-0c1d2e3f4a5b</guid>\n";
        xml += "<pubDate>Tue, 05 May 2023 10:" + QByteArray::number(10 + i % 50) + ":00 -0000</pubDate>\n";
        xml += "<author>podcasts@example.com (Example Media)</author>\n";
        xml += "<comments>https://example.com/episodes/" + n + "/comments</comments>\n";
        xml += "<dc:creator>Example Media</dc:creator>\n<itunes:author>Example Media</itunes:author>\n";
        xml += "<description><![CDATA[" + notes + "]]></description>\n";
        xml += "<content:encoded><![CDATA[" + notes + "]]></content:encoded>\n";
        xml += "<itunes:summary>" + summary + "</itunes:summary>\n";
        xml += "<itunes:subtitle>Alex Example on A Book of Things and the mail bag.</itunes:subtitle>\n";
        xml += "<enclosure url=\"https://media.example.com/show/episode-" + n +
               ".mp3?updated=1683281400\" length=\"" + QByteArray::number(60000000 + i) +
               "\" type=\"audio/mpeg\"/>\n";
        xml += "<itunes:duration>01:02:" + QByteArray::number(10 + i % 50) + "</itunes:duration>\n";
        xml += "<itunes:explicit>yes</itunes:explicit><itunes:episodeType>full</itunes:episodeType>\n";
        xml += "<itunes:episode>" + n + "</itunes:episode><itunes:season>4</itunes:season>\n";
        xml += "<itunes:image href=\"https://images.example.com/" + n + "/3000.jpg\"/>\n";
        xml += "<itunes:keywords>news,culture,books,interview,mail bag</itunes:keywords>\n";
        xml += "<itunes:block>no</itunes:block><googleplay:explicit>yes</googleplay:explicit>\n";
        xml += "<category>News</category><category>Books</category><category>Culture</category>\n";
        static const char* people[][2] = {{"Sam Host", "host"},      {"Riley Host", "host"},
                                          {"Alex Example", "guest"}, {"Jo Producer", "producer"},
                                          {"Kim Editor", "editor"},  {"Lee Engineer", "mixer"},
                                          {"Max Music", "composer"}, {"Pat Artist", "artist"}};
        for (const auto& person : people)
            xml += QByteArray("<podcast:person role=\"") + person[1] + "\" img=\"https://example.com/p/" +
                   QByteArray::number(link++) + ".jpg\">" + person[0] + "</podcast:person>\n";
        xml += "<podcast:transcript url=\"https://example.com/" + n +
               ".vtt\" type=\"text/vtt\"/>\n<podcast:transcript url=\"https://example.com/" + n +
               ".json\" type=\"application/json\"/>\n";
        xml += "<podcast:chapters url=\"https://example.com/" + n +
               "/chapters.json\" type=\"application/json\"/>\n";
        xml += "<podcast:season>4</podcast:season><podcast:episode>" + n + "</podcast:episode>\n";
        for (int s = 0; s < 3; ++s)
            xml += "<podcast:soundbite startTime=\"" + QByteArray::number(120 + 600 * s) +
                   "\" duration=\"45\">A moment</podcast:soundbite>\n";
        xml += "<podcast:location geo=\"geo:40.7,-74.0\">New York</podcast:location>\n";
        xml += "<podcast:alternateEnclosure type=\"audio/opus\" length=\"" +
               QByteArray::number(30000000 + i) + "\"><podcast:integrity type=\"sri\" value=\"sha384-" + n +
               "\"/><podcast:source uri=\"https://media.example.com/" + n +
               ".opus\"/><podcast:source uri=\"ipfs://QmExample" + n + "\"/></podcast:alternateEnclosure>\n";
        xml += "<podcast:value type=\"lightning\" method=\"keysend\">\n";
        for (int r = 0; r < 4; ++r)
            xml += "<podcast:valueRecipient name=\"R" + QByteArray::number(r) +
                   "\" type=\"node\" address=\"03ae9f91a0cb8ff43840e3c3\" split=\"" + QByteArray::number(25) +
                   "\"/>\n";
        xml += "</podcast:value>\n";
        xml += "<media:content url=\"https://media.example.com/" + n +
               ".mp3\" type=\"audio/mpeg\"><media:title>Alex Example</media:title>"
               "<media:thumbnail url=\"https://images.example.com/" +
               n +
               "/300.jpg\"/>"
               "<media:rating>adult</media:rating></media:content>\n";
        xml += "<podcast:funding url=\"https://example.com/support\">Support the show</podcast:funding>\n";
        xml +=
            "<podcast:contentLink href=\"https://video.example.com/" + n + "\">Watch</podcast:contentLink>\n";
        xml += "<podcast:txt>S6lpp-7ZCn8</podcast:txt><podcast:license>cc-by-4.0</podcast:license>\n";
        xml += "<dc:subject>Books</dc:subject><media:keywords>books,news</media:keywords>\n";
        xml += "<atom:link rel=\"related\" href=\"https://example.com/" + n + "/discuss\"/>\n";
        xml += "</item>\n";
    }
    xml += "</channel>\n</rss>\n";
    return xml;
}

void XMLCALL ignoreStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL ignoreEnd(void*, const XML_Char*) {}
void XMLCALL ignoreText(void*, const XML_Char*, int) {}

// expat alone; with `handlers`, empty element and text handlers are set (what any reader pays for
// being called at all). Either the whole body in one call, which makes expat copy it into a
// buffer of the next power of two (a 20 MB feed: 32 MB of fresh pages), or fed through expat's
// buffer in slices of the size the reader uses for feeds above 8 MB.
double bareExpatSeconds(const QByteArray& bytes, bool handlers, bool sliced) {
    QElapsedTimer timer;
    timer.start();
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (handlers) {
        XML_SetElementHandler(parser, ignoreStart, ignoreEnd);
        XML_SetCharacterDataHandler(parser, ignoreText);
    }
    if (sliced) {
        constexpr qsizetype slice = 256 * 1024;
        for (qsizetype offset = 0; offset < bytes.size(); offset += slice) {
            const int length = int(std::min(slice, bytes.size() - offset));
            void* buffer = XML_GetBuffer(parser, length);
            std::memcpy(buffer, bytes.constData() + offset, size_t(length));
            if (XML_ParseBuffer(parser, length, offset + length >= bytes.size()) != XML_STATUS_OK)
                break;
        }
    } else {
        XML_Parse(parser, bytes.constData(), int(bytes.size()), 1);
    }
    XML_ParserFree(parser);
    return timer.nsecsElapsed() / 1e9;
}

double readerSeconds(const QByteArray& bytes, int* episodes) {
    QElapsedTimer timer;
    timer.start();
    const BRFeedPtr feed =
        BRFeedDocumentReader::readDocument(bytes, Url(QStringLiteral("http://example.com/feed.xml")));
    const double seconds = timer.nsecsElapsed() / 1e9;
    *episodes = feed ? int(feed->episodes().size()) : 0;
    return seconds;
}

void measure(const QString& name, const QByteArray& bytes) {
    constexpr int runs = 7;
    double bestWhole = 1e30, bestSliced = 1e30, bestHandlers = 1e30, bestReader = 1e30;
    int episodes = 0;
    // Each kind of pass runs in a row of its own: interleaved, one pass's freeing decides whether
    // the next one's allocations find memory in place or fault in fresh pages.
    for (int run = 0; run < runs; ++run)
        bestWhole = std::min(bestWhole, bareExpatSeconds(bytes, false, false));
    for (int run = 0; run < runs; ++run)
        bestSliced = std::min(bestSliced, bareExpatSeconds(bytes, false, true));
    for (int run = 0; run < runs; ++run)
        bestHandlers = std::min(bestHandlers, bareExpatSeconds(bytes, true, bestSliced < bestWhole));
    for (int run = 0; run < runs; ++run)
        bestReader = std::min(bestReader, readerSeconds(bytes, &episodes));
    const double bestBare = std::min(bestWhole, bestSliced);
    const double megabytes = bytes.size() / 1e6;
    std::printf("%s: %.1f MB, %d episodes\n"
                "  reader                              %7.1f MB/s  (%.2fx the time of the faster bare pass)\n"
                "  bare expat pass, body in one call   %7.1f MB/s\n"
                "  bare expat pass, in 256 KB slices   %7.1f MB/s\n"
                "  expat with empty handlers           %7.1f MB/s  (reader takes %.2fx its time)\n",
                qPrintable(name), megabytes, episodes, megabytes / bestReader, bestReader / bestBare,
                megabytes / bestWhole, megabytes / bestSliced, megabytes / bestHandlers,
                bestReader / bestHandlers);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ArbitraryDateParser::sharedInstance();
    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        measure(QStringLiteral("generated 400 items shaped like a popular show's feed (goal: within 2x, "
                               "above 150 MB/s)"),
                popularShowFeed(400));
        measure(
            QStringLiteral("generated 5000 items shaped like real feeds (goal: within 2x, above 150 MB/s)"),
            realisticFeed(5000));
        measure(QStringLiteral("generated 5000 items, plain"), generatedFeed(5000));
        return 0;
    }
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 1;
        }
        measure(QFileInfo(path).fileName(), file.readAll());
    }
    return 0;
}
