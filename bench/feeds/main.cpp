// Reads feed files (or two generated 5,000-item feeds: one shaped like real podcast feeds, with
// about 2 KB of escaped HTML per item in the summary and the description, CDATA content and many
// namespaces; and the plainer one of about 15 MB) into parsed-feed values and, in the same run,
// makes bare expat passes over the same bytes; prints the episode count and the throughput of
// each. The reader should stay within twice the time of the faster bare pass.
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

void XMLCALL ignoreStart(void*, const XML_Char*, const XML_Char**) {}
void XMLCALL ignoreEnd(void*, const XML_Char*) {}
void XMLCALL ignoreText(void*, const XML_Char*, int) {}

// expat alone; with `handlers`, empty element and text handlers are set (what any reader pays for
// being called at all). Either the whole body in one call, which makes expat copy it into a
// buffer of the next power of two (a 20 MB feed: 32 MB of fresh pages), or fed through expat's
// buffer in slices of the size the reader uses.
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
