/*
 * Builds podcast feed documents in memory as byte arrays, from plain RSS to deliberately broken
 * markup. The builders share one path: append a prologue with the channel or feed head, loop over
 * the items appending text to one buffer, then close the root. Three of them derive their
 * variations from the item index alone; the others draw them from a seeded generator passed by
 * reference into the notes helper. There the order and number of draws are part of the result, so
 * adding or removing one changes what comes after it. Text is pasted in as it stands, so each
 * piece must already be escaped for its place.
 */
#include "FeedShapes.h"

#include <iterator>
#include <vector>

// Builds an RSS document whose items differ only in numbers derived from the index, so the same
// count gives the same bytes. With zero items the loop is skipped and the result is a channel with
// a head and no episodes.
QByteArray generatedFeed(int items) {
    QByteArray xml;
    // The paragraph below, appended twelve times per item, accounts for most of the 3200 bytes
    // estimated here. The count is widened before the multiplication because 3200 times more than
    // 671088 items would no longer fit an int.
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
    // Built once outside the loop and appended unchanged to both note fields of an item. It holds
    // raw HTML, which is well-formed there only because both places wrap it in CDATA.
    const QByteArray paragraph =
        "<p>In this episode we talk about feeds, parsers and the many small details of dates, "
        "enclosures and show notes. <a href=\"http://example.com/link\">A link</a> and <b>bold</b> "
        "text.</p>\n";
    for (int i = 0; i < items; ++i) {
        const QByteArray n = QByteArray::number(i);
        xml += "<item>\n<title>Episode " + n + ": A title of ordinary length</title>\n";
        xml += "<link>http://example.com/episodes/" + n + "</link>\n";
        xml += "<guid isPermaLink=\"false\">urn:example:episode:" + n + "</guid>\n";
        // Adding 10 keeps the minute at two digits without padding: item 0 gives 10:10, item 49
        // gives 10:59 and item 50 starts again at 10:10. Dates therefore repeat every 50 items,
        // and the link, guid and enclosure address are what tell such items apart. The seconds of
        // the duration follow the same rule.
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
        // The declared length is only a number in the text, distinct for each item: item 7 claims
        // 30000007 bytes.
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
    // Grows by whole paragraphs until 750 bytes are reached, so it ends past the limit. The
    // current size serves as the link number: the first paragraph links to 0 and brings the size
    // to 115, the second links to 115 and brings it to 232, and the seventh starts at 700 and ends
    // at 817. The notes are built before the item loop, so all items carry the same ones.
    QByteArray notes;
    while (notes.size() < 750)
        notes += "<p>We talk about <a href=\"https://example.com/" + QByteArray::number(notes.size()) +
                 "\">links</a>, <b>news</b> &amp; <i>more</i> things from the week.</p>";
    QByteArray escaped = notes;
    // The ampersand has to be replaced first. Done later, it would hit the ampersands of the new
    // entities and turn &lt; into &amp;lt;. An &amp; already in the HTML correctly becomes
    // &amp;amp;, so a reader that decodes the XML once gets the original HTML back. The unescaped
    // copy is kept for the CDATA field below.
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
        // The escaped notes go in twice and the raw ones once; after XML decoding the three fields
        // hold identical HTML.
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
    // The per-item figure is an estimate that saves reallocations while appending. A document that
    // outgrows it still comes out complete, since the buffer grows on demand.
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
        // Numbers the addresses within one item and restarts at 0 for the next. The list entries
        // below use 0 to 35, and the people further down continue with the same counter, so their
        // images are numbered 36 to 43. Changing the number of list entries shifts those image
        // addresses too.
        int link = 0;
        // Captures by reference: each call appends to the notes and advances the counter, so the
        // order of calls fixes both the order of the entries and their addresses.
        auto listItem = [&](const char* what) {
            const QByteArray k = QByteArray::number(link++);
            notes += "<li><a href=\"https://news.example.com/" + n + "/article-" + k +
                     "\" target=\"_blank\">" + what + " number " + k + "</a></li>\n";
        };
        static const char* topics[] = {"Story", "Article", "Paper", "Video", "Thread"};
        for (int list = 0; list < 6; ++list) {
            notes += "<p><strong>Section " + QByteArray::number(list + 1) + "</strong>";
            // The first four of the six sections get an extra link in their heading. The heading
            // counts from 1 but the address from 0, so Section 1 points to section0.
            if (list < 4)
                notes += " with <a href=\"https://example.com/" + n + "/section" + QByteArray::number(list) +
                         "\">more here</a>";
            notes += ":</p>\n<ul>\n";
            // Adding the list number rotates the five topics, so neighbouring lists start
            // differently: list 0 starts with Story, list 1 with Article. The sixth entry of a
            // list wraps round to the topic of its first, but with another link number.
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
        // Copies the text between tags and jumps over each tag. For notes starting with "<p>This",
        // the first pass finds the tag at 0, copies nothing and continues at 3; the next pass
        // copies up to the following tag. Link texts and line breaks survive while addresses go.
        // Text after the last tag is taken whole, and a tag without its end would drop the rest
        // and finish the loop. A > inside an attribute value would end the tag too early, so the
        // notes must not contain one.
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
        // The summary is written as plain element text without CDATA, where a bare ampersand would
        // be malformed. The < needs no such step, because the loop above copies none.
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
        // The notes stand unescaped in both fields, so they must never contain the sequence ]]>,
        // which would end the CDATA section early.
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
        // The image address takes the next number from the counter the list links used, so it has
        // to run after the notes are built for the numbering to stay as it is.
        for (const auto& person : people)
            xml += QByteArray("<podcast:person role=\"") + person[1] + "\" img=\"https://example.com/p/" +
                   QByteArray::number(link++) + ".jpg\">" + person[0] + "</podcast:person>\n";
        xml += "<podcast:transcript url=\"https://example.com/" + n +
               ".vtt\" type=\"text/vtt\"/>\n<podcast:transcript url=\"https://example.com/" + n +
               ".json\" type=\"application/json\"/>\n";
        xml += "<podcast:chapters url=\"https://example.com/" + n +
               "/chapters.json\" type=\"application/json\"/>\n";
        xml += "<podcast:season>4</podcast:season><podcast:episode>" + n + "</podcast:episode>\n";
        // Three moments at 120, 720 and 1320 seconds, each 45 seconds long.
        for (int s = 0; s < 3; ++s)
            xml += "<podcast:soundbite startTime=\"" + QByteArray::number(120 + 600 * s) +
                   "\" duration=\"45\">A moment</podcast:soundbite>\n";
        xml += "<podcast:location geo=\"geo:40.7,-74.0\">New York</podcast:location>\n";
        xml += "<podcast:alternateEnclosure type=\"audio/opus\" length=\"" +
               QByteArray::number(30000000 + i) + "\"><podcast:integrity type=\"sri\" value=\"sha384-" + n +
               "\"/><podcast:source uri=\"https://media.example.com/" + n +
               ".opus\"/><podcast:source uri=\"ipfs://QmExample" + n + "\"/></podcast:alternateEnclosure>\n";
        xml += "<podcast:value type=\"lightning\" method=\"keysend\">\n";
        // Four recipients with a split of 25 each, 100 together. A different number of recipients
        // needs a different split to keep that sum.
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

namespace {

// A small deterministic generator (xorshift32), so that every run makes the same documents.
struct Dice {
    // The whole state of the generator. It must never be 0: shifts and exclusive-ors of 0 give 0
    // again, and each later draw would return 0. The constructor multiplies and adds with unsigned
    // wraparound, which sets neighbouring seeds far apart, and replaces the one result that would
    // be 0 by 1.
    std::uint32_t state;
    explicit Dice(std::uint32_t seed) : state(seed * 2654435761u + 0x9E3779B9u) {
        if (!state)
            state = 1;
    }
    // Advances the state and returns it, so a draw always changes the next one. From state 1 the
    // first step gives 8193, the second leaves it, since shifting right by 17 yields 0, and the
    // third makes 270369. A nonzero state never becomes 0 here.
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // Gives 0 to n - 1. The argument must be positive, since 0 would divide by zero. Each call
    // uses up one draw, even when n is 1 and the answer is known beforehand.
    int below(int n) { return int(next() % std::uint32_t(n)); }
    // True for draws below the percentage: chance(70) accepts 0 to 69 out of 0 to 99. It uses up
    // one draw whichever way it falls.
    bool chance(int percent) { return below(100) < percent; }
};

// Turns HTML into XML element text, on a copy, so that callers can still use the raw notes for a
// CDATA field. The ampersand goes first for the entities added afterwards to stay intact:
// "<b>&amp;" becomes "&lt;b&gt;&amp;amp;".
QByteArray escapedHtml(const QByteArray& html) {
    QByteArray escaped = html;
    return escaped.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;").replace("\"", "&quot;");
}

// Show notes as hosts write them: paragraphs with links, a list of links, a sponsor line.
QByteArray showNotes(Dice& dice, int bytes, const QByteArray& n) {
    // The draws below use a literal 20 as the range, the number of words here. The two have to
    // change together: with a shorter table the index would run past its end, and words added to a
    // longer one would not be picked.
    static const char* words[] = {"podcast", "episode", "news", "today", "guest",  "story",  "week",
                                  "about",   "the",     "and",  "with",  "what",   "people", "music",
                                  "city",    "history", "show", "talk",  "future", "really"};
    QByteArray notes;
    int link = 0;
    // The size is checked only between blocks, so the notes end with a complete block and usually
    // exceed the requested size by part of one. A request of zero or less returns empty notes and
    // uses no draws.
    while (notes.size() < bytes) {
        // Of the four outcomes, 0 gives a list and 1 a sponsor line, while 2 and 3 both fall to
        // the default, so about half the blocks are paragraphs.
        switch (dice.below(4)) {
        case 0: {
            notes += "<ul>\n";
            // The count is drawn once, before the first entry, and lies between 2 and 6. Drawn in
            // the loop condition instead, it would change on each pass.
            for (int i = 0, count = 2 + dice.below(5); i < count; ++i)
                notes += "<li><a href=\"https://news.example.com/" + n + "/" + QByteArray::number(link++) +
                         "?utm_source=podcast\" target=\"_blank\" rel=\"noopener\">" + words[dice.below(20)] +
                         " " + words[dice.below(20)] + "</a></li>\n";
            notes += "</ul>\n";
            break;
        }
        case 1:
            // The ampersand is written as an HTML entity. Callers that use CDATA leave it alone
            // and those that escape make it &amp;amp;, so both ways decode to the same HTML.
            notes += "<p><strong>Sponsor:</strong> " + QByteArray(words[dice.below(20)]) +
                     " \xE2\x80\x94 go to <a href=\"https://sponsor.example.com/?code=SHOW" + n +
                     "\">sponsor.example.com</a> &amp; save 20%.</p>\n";
            break;
        default:
            notes += "<p>";
            // Between 20 and 59 words. Each word makes four draws: the word itself, the separator,
            // a possible link and a possible "it’s". The apostrophe is three bytes in UTF-8, so
            // the notes may not be cut at an arbitrary byte.
            for (int i = 0, count = 20 + dice.below(40); i < count; ++i) {
                notes += words[dice.below(20)];
                notes += dice.chance(8) ? ", " : " ";
                if (dice.chance(3))
                    notes += "<a href=\"https://example.com/" + QByteArray::number(link++) + "\">link</a> ";
                if (dice.chance(2))
                    notes += "it\xE2\x80\x99s ";
            }
            notes += "end.</p>\n";
            break;
        }
    }
    return notes;
}

} // namespace

// Builds an RSS document determined by the item count, the notes size and the seed. The seed also
// appears in the channel title and addresses and in each guid, so feeds with different seeds do
// not share episode identifiers.
QByteArray realShapedFeed(int items, int notesBytes, std::uint32_t seed) {
    Dice dice(seed);
    // Hosts differ in how they write the notes: escaped in the description, CDATA in it, both.
    const bool cdataDescription = dice.chance(70);
    // Like the description style, these are drawn once, before any item, so one feed writes all
    // its episodes the same way while another seed may differ. The draws are independent: a feed
    // can have escaped descriptions alone, or CDATA descriptions with full content and summaries
    // as well.
    const bool contentEncoded = dice.chance(60);
    const bool summaries = dice.chance(50);
    QByteArray xml;
    xml.reserve(qsizetype(items) * (notesBytes * 2 + 2500) + 8192);
    // The channel description is itself made of drawn notes of at least 600 bytes. It takes its
    // draws before the first item, so changing that size changes the episodes too.
    xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<?xml-stylesheet type=\"text/xsl\" href=\"https://feeds.example.com/style.xsl\"?>\n"
           "<rss xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" "
           "xmlns:googleplay=\"http://www.google.com/schemas/play-podcasts/1.0\" "
           "xmlns:atom=\"http://www.w3.org/2005/Atom\" xmlns:media=\"http://search.yahoo.com/mrss/\" "
           "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
           "xmlns:podcast=\"https://podcastindex.org/namespace/1.0\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:sy=\"http://purl.org/rss/1.0/modules/syndication/\" "
           "xmlns:spotify=\"http://www.spotify.com/ns/rss\" xmlns:psc=\"http://podlove.org/simple-chapters\" "
           "xmlns:fh=\"http://purl.org/syndication/history/1.0\" "
           "xmlns:rawvoice=\"http://www.rawvoice.com/rawvoiceRssModule/\" "
           "version=\"2.0\">\n<channel>\n"
           "<atom:link href=\"https://feeds.example.com/show" +
           QByteArray::number(seed) +
           ".xml\" rel=\"self\" type=\"application/rss+xml\"/>\n"
           "<atom:link href=\"https://pubsubhubbub.appspot.com/\" rel=\"hub\"/>\n"
           "<title>Show " +
           QByteArray::number(seed) +
           ": Conversations &amp; Stories</title>\n"
           "<link>https://www.example.com/shows/" +
           QByteArray::number(seed) +
           "</link>\n<language>en-us</language>\n<copyright>\xC2\xA9 2024 Example Media</copyright>\n"
           "<generator>Example Host 3.2</generator>\n"
           "<lastBuildDate>Wed, 06 Mar 2024 11:00:00 +0000</lastBuildDate>\n"
           "<pubDate>Wed, 06 Mar 2024 10:00:00 GMT</pubDate>\n"
           "<description>" +
           escapedHtml(showNotes(dice, 600, "0")) +
           "</description>\n"
           "<itunes:summary>A weekly show about stories and the people in them.</itunes:summary>\n"
           "<itunes:subtitle>Stories and the people in them</itunes:subtitle>\n"
           "<itunes:author>Example Media</itunes:author>\n<itunes:type>episodic</itunes:type>\n"
           "<itunes:owner><itunes:name>Example Media</itunes:name>"
           "<itunes:email>podcasts@example.com</itunes:email></itunes:owner>\n"
           "<itunes:image href=\"https://images.example.com/show/3000x3000.jpg\"/>\n"
           "<image><url>https://images.example.com/show/1400x1400.jpg</url><title>Show</title>"
           "<link>https://www.example.com/</link></image>\n"
           "<itunes:category text=\"Society &amp; Culture\"><itunes:category text=\"Documentary\"/>"
           "</itunes:category>\n<itunes:category text=\"History\"/>\n"
           "<itunes:explicit>false</itunes:explicit>\n<googleplay:block>no</googleplay:block>\n"
           "<sy:updatePeriod>hourly</sy:updatePeriod><sy:updateFrequency>1</sy:updateFrequency>\n"
           "<podcast:guid>5a1f3e0b-8c3d-5e6f-9a0b-1c2d3e4f5a6b</podcast:guid>\n"
           "<podcast:locked owner=\"podcasts@example.com\">yes</podcast:locked>\n"
           "<podcast:funding url=\"https://www.example.com/support\">Support the show</podcast:funding>\n"
           "<podcast:medium>podcast</podcast:medium>\n<spotify:countryOfOrigin>us</spotify:countryOfOrigin>\n"
           "<media:copyright>Example Media</media:copyright>\n"
           "<media:thumbnail url=\"https://images.example.com/show/600.jpg\"/>\n"
           "<media:keywords>stories,history,people</media:keywords>\n"
           "<media:category scheme=\"http://www.itunes.com/dtds/podcast-1.0.dtd\">Society &amp; Culture"
           "</media:category>\n";
    // Counts down, so the highest episode number comes first and the last item is number 1. There
    // is no episode 0 here.
    for (int i = items; i > 0; --i) {
        const QByteArray n = QByteArray::number(i);
        // Spreads the requested size over 400 values: for 2000 the target lies between 1800 and
        // 2199. With a small request the target can fall to zero or below, and the item then has
        // empty notes.
        const QByteArray notes = showNotes(dice, notesBytes - 200 + dice.below(400), n);
        // Multiples of 7 modulo 28 leave four possible days: 8, 15, 22 and 1 for episodes 1 to 4,
        // then the same again. All of them exist in February, the month written below.
        const int day = 1 + (i * 7) % 28;
        xml +=
            "<item>\n<title>" + n + ". " +
            (dice.chance(30) ? QByteArray("The &#8220;Big&#8221; Question &amp; More") : "The Big Question") +
            "</title>\n";
        xml += "<itunes:title>The Big Question</itunes:title>\n";
        xml += "<link>https://www.example.com/episodes/" + n + "-the-big-question</link>\n";
        // The first part is a hexadecimal number that advances by 7919 per episode: episode 1
        // gives 5f3a39ef. The step is odd, so the values do not repeat even when the 32-bit sum
        // wraps, and the episode number follows in any case.
        xml += "<guid isPermaLink=\"false\">" +
               QByteArray::number(0x5f3a1b00u + std::uint32_t(i) * 7919u, 16) + "-" + n + "-4c2d-a1b2-" +
               QByteArray::number(seed) + "</guid>\n";
        // The year runs through 2010 to 2023 and the hour through 00 to 09, so the literal zero
        // before the hour always makes two digits. Episode 15 is dated 22 Feb 2011 at 05:30:00.
        // The zone is written as an offset or as a name, both meaning UTC.
        xml += "<pubDate>" + QByteArray(dice.chance(50) ? "Mon" : "Thu") + ", " + QByteArray::number(day) +
               " Feb 20" + QByteArray::number(10 + i % 14) + " 0" + QByteArray::number(i % 10) + ":30:00 " +
               (dice.chance(50) ? "+0000" : "GMT") + "</pubDate>\n";
        if (cdataDescription)
            xml += "<description><![CDATA[" + notes + "]]></description>\n";
        else
            xml += "<description>" + escapedHtml(notes) + "</description>\n";
        if (contentEncoded)
            xml += "<content:encoded><![CDATA[" + notes + "]]></content:encoded>\n";
        if (summaries) {
            // Takes about the first half of the notes, moving the cut back until it stands on an
            // ASCII byte. If it falls on the last byte of a dash, it passes the three bytes of the
            // dash and stops at the space before it, so no partial character is left. The cut may
            // still split a tag or an entity; that stays well-formed because escaping comes after
            // cutting, and "&am" becomes "&amp;am". Empty notes give a half of 0, and no byte is
            // read.
            qsizetype half = notes.size() / 2;
            while (half > 0 && static_cast<unsigned char>(notes[half]) >= 0x80)
                --half; // not inside a character
            xml += "<itunes:summary>" + escapedHtml(notes.left(half)) + "</itunes:summary>\n";
        }
        xml += "<itunes:subtitle>Episode " + n + " of the show, about the big question.</itunes:subtitle>\n";
        xml += "<dc:creator>Example Media</dc:creator>\n<itunes:author>Example Media</itunes:author>\n";
        // The query separator has to be &amp; inside an attribute value. The path contains .mp3
        // twice, once in the middle, so the end of the file name is not at the first match. The
        // length is drawn from 20000000 to 59999999.
        xml += "<enclosure url=\"https://dts.example.com/redirect.mp3/traffic.example.com/show/" + n +
               "_episode.mp3?awCollectionId=" + QByteArray::number(seed) + "&amp;awEpisodeId=" + n +
               "\" length=\"" + QByteArray::number(20000000 + dice.below(40000000)) +
               "\" type=\"audio/mpeg\"/>\n";
        // Two notations occur within one feed: plain seconds from 1200 to 4799, or 00:MM:SS with
        // both parts from 10 to 59. The first uses one further draw and the second two, so the
        // choice also affects the items after it.
        xml += "<itunes:duration>" +
               (dice.chance(50) ? QByteArray::number(1200 + dice.below(3600))
                                : "00:" + QByteArray::number(10 + dice.below(50)) + ":" +
                                      QByteArray::number(10 + dice.below(50))) +
               "</itunes:duration>\n";
        xml += "<itunes:explicit>" + QByteArray(dice.chance(20) ? "true" : "false") +
               "</itunes:explicit>\n<itunes:episodeType>full</itunes:episodeType>\n";
        // Seasons change at multiples of 20: episodes 1 to 19 are in season 1, episode 20 opens
        // season 2.
        xml += "<itunes:episode>" + n + "</itunes:episode>\n<itunes:season>" +
               QByteArray::number(1 + i / 20) + "</itunes:season>\n";
        xml += "<itunes:image href=\"https://images.example.com/episodes/" + n + "/3000x3000.jpg\"/>\n";
        xml += "<itunes:keywords>history,stories,people</itunes:keywords>\n";
        xml += "<podcast:transcript url=\"https://transcripts.example.com/" + n +
               ".vtt\" type=\"text/vtt\" language=\"en\"/>\n";
        xml += "<podcast:chapters url=\"https://chapters.example.com/" + n +
               ".json\" type=\"application/json+chapters\"/>\n";
        xml += "<podcast:person role=\"host\" img=\"https://images.example.com/host.jpg\">Sam "
               "Host</podcast:person>\n";
        if (dice.chance(50))
            xml += "<podcast:person role=\"guest\" href=\"https://guest.example.com/\">A Guest " + n +
                   "</podcast:person>\n";
        xml += "<media:content url=\"https://traffic.example.com/show/" + n +
               "_episode.mp3\" medium=\"audio\" type=\"audio/mpeg\" fileSize=\"" +
               QByteArray::number(30000000 + i) + "\"/>\n";
        xml += "<atom:link rel=\"related\" href=\"https://www.example.com/episodes/" + n + "/discuss\"/>\n";
        xml += "</item>\n";
    }
    xml += "</channel>\n</rss>\n";
    return xml;
}

// Builds an Atom feed whose entries link only to a web page and carry no media file. The entry
// count doubles as the seed, so the same arguments repeat the document, while a different count
// changes the contents of the entries and not just their number.
QByteArray atomWithoutEnclosures(int entries, int contentBytes) {
    Dice dice{std::uint32_t(entries)};
    QByteArray xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<feed xmlns=\"http://www.w3.org/2005/Atom\" xml:lang=\"en\">\n"
        "<title>A Weblog</title>\n<link rel=\"alternate\" type=\"text/html\" "
        "href=\"https://blog.example.com/\"/>\n<link rel=\"self\" "
        "href=\"https://blog.example.com/atom.xml\"/>\n<id>urn:uuid:60a76c80-d399-11d9-b93C</id>\n"
        "<updated>2024-03-06T18:30:02Z</updated>\n<author><name>A Writer</name></author>\n";
    for (int i = 0; i < entries; ++i) {
        const QByteArray n = QByteArray::number(i);
        // The day is 1 to 9, which fits the literal zero before it; the tenth entry is back at day
        // 1. The update time has an offset: 12:00 at +01:00 is 11:00 UTC, one hour after
        // publication. The content is HTML and therefore escaped rather than nested as elements.
        xml += "<entry>\n<title>Post " + n +
               "</title>\n<link rel=\"alternate\" type=\"text/html\" "
               "href=\"https://blog.example.com/posts/" +
               n + "\"/>\n<id>urn:uuid:post-" + n +
               "</id>\n"
               "<published>2024-03-0" +
               QByteArray::number(1 + i % 9) +
               "T10:00:00Z</published>\n"
               "<updated>2024-03-0" +
               QByteArray::number(1 + i % 9) +
               "T12:00:00+01:00</updated>\n"
               "<summary>The summary of post " +
               n +
               ".</summary>\n"
               "<content type=\"html\">" +
               escapedHtml(showNotes(dice, contentBytes, n)) + "</content>\n</entry>\n";
    }
    xml += "</feed>\n";
    return xml;
}

// Builds a feed by random steps that open, close and fill elements, with a few kinds of malformed
// input mixed in. The seed alone decides the document, so a seed that causes trouble is enough to
// get it again. Much of the output is still well-formed, since elements are closed in the right
// order.
QByteArray randomFeed(std::uint32_t seed) {
    Dice dice(seed);
    // Element names for both formats, some in unusual case or out of place where they land. The
    // draw takes its range from the size of the table, so names can be added freely, but that
    // gives existing seeds different documents.
    static const char* names[] = {"title",
                                  "link",
                                  "atom:link",
                                  "description",
                                  "pubDate",
                                  "guid",
                                  "id",
                                  "enclosure",
                                  "itunes:summary",
                                  "itunes:subtitle",
                                  "itunes:image",
                                  "itunes:author",
                                  "author",
                                  "name",
                                  "content:encoded",
                                  "content",
                                  "summary",
                                  "updated",
                                  "published",
                                  "dc:date",
                                  "itunes:duration",
                                  "itunes:explicit",
                                  "itunes:block",
                                  "itunes:category",
                                  "category",
                                  "image",
                                  "url",
                                  "logo",
                                  "icon",
                                  "language",
                                  "itunes:owner",
                                  "itunes:name",
                                  "itunes:email",
                                  "copyright",
                                  "rights",
                                  "generator",
                                  "itunes:new-feed-url",
                                  "psc:chapters",
                                  "psc:chapter",
                                  "xhtml:body",
                                  "itunes:description",
                                  "media:content",
                                  "podcast:person",
                                  "p",
                                  "TITLE",
                                  "Item",
                                  "subtitle",
                                  "lastBuildDate",
                                  "itunes:completed",
                                  "div"};
    static const char* attributes[] = {"href",  "rel",   "type",  "url",      "length",     "text",
                                       "title", "start", "image", "xml:lang", "isPermaLink"};
    // Pasted between double quotes without escaping, so an entry may contain neither a double
    // quote nor a bare < or &. The address with two parameters is already escaped for that reason.
    static const char* values[] = {"alternate",
                                   "self",
                                   "text/html",
                                   "enclosure",
                                   "payment",
                                   "next",
                                   "first",
                                   "last",
                                   "prev",
                                   "audio/mpeg",
                                   "video/mp4",
                                   "xhtml",
                                   "html",
                                   "text",
                                   "http://podlove.org/deep-link",
                                   "http://podlove.org/simple-chapters",
                                   "application/rss+xml",
                                   "related",
                                   "12345",
                                   "-7",
                                   "01:02:03.5",
                                   "en-GB",
                                   "x",
                                   "http://example.com/a b.mp3",
                                   "/relative/path.m4a",
                                   "episode.mp4",
                                   "https://h\xC3\xA9llo.example/f.mp3",
                                   "ftp://x/y.pdf",
                                   "",
                                   "https://example.com/e.mp3?a=1&amp;b=2",
                                   "mailto:x@example.com"};
    // Pasted as markup, not as plain text: an entry may hold entities, a CDATA section or whole
    // elements. Each entry is balanced in itself, so it does not disturb the stack of open
    // elements.
    static const char* texts[] = {
        "Hello",
        " plain text ",
        "&amp; &lt;b&gt;bold&lt;/b&gt;",
        "Tue, 05 May 2013 10:10:00 +0200",
        "2024-03-06T18:30:02Z",
        "yes",
        "no",
        "clean",
        "1:02:03",
        "3600",
        "<![CDATA[<p>notes "
        "<a href=\"x\">a</a></p>]]>",
        "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\x99",
        "&#8220;q&#8221;",
        "http://example.com/page",
        "line one\nline two",
        "&#x1F3B5;",
        "<p>flattr <a href=\"http://flattr.com/t/1\"><img src=\"flattr-badge-large.png\"/></a></p>",
        "en-us",
        "   ",
        "&quot;quoted&quot;",
        "a\tb"};
    QByteArray xml;
    // Ten equal outcomes. 0 writes a byte order mark and then also the UTF-8 declaration, because
    // the chain below starts afresh; 1 to 3 choose other declarations; 4 leaves the declaration
    // out; 5 to 9 give the usual one. The text stays the same bytes whatever is declared, so its
    // non-ASCII characters can contradict the declaration.
    const int head = dice.below(10);
    if (head == 0)
        xml += "\xEF\xBB\xBF";
    if (head == 1)
        xml += "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n";
    else if (head == 2)
        xml += "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";
    else if (head == 3)
        xml += "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
    else if (head != 4)
        xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    const bool atom = dice.chance(30);
    xml += atom ? "<feed xmlns=\"http://www.w3.org/2005/Atom\">" : "<rss version=\"2.0\"><channel>";
    // Names of the elements still open, innermost last. Only pointers to string literals are
    // stored, so they stay valid and comparing or copying text is not needed.
    std::vector<const char*> open;
    const int steps = 20 + dice.below(300);
    for (int step = 0; step < steps; ++step) {
        // One draw from 0 to 99 picks the step, and a condition that fails passes it down the
        // chain. With eight elements open, 0 to 29 no longer opens one but closes one, which
        // bounds the depth. With none open, 30 to 54 cannot close anything and writes text
        // instead.
        const int what = dice.below(100);
        if (what < 30 && open.size() < 8) {
            const char* name = names[dice.below(int(std::size(names)))];
            // Directly below the root, 40% of the new elements become an item or entry, so that
            // episodes occur often. The chance is tested first and so uses a draw at any depth.
            if (dice.chance(40) && open.empty())
                name = atom ? "entry" : "item";
            xml += "<";
            xml += name;
            for (int a = 0, count = dice.below(4); a < count; ++a) {
                xml += " ";
                // Up to three attributes. The suffix grows with the position, giving href, href_
                // and href__ when the same name is picked again; without it a repeated name would
                // make the tag malformed. Only the first attribute therefore has a name exactly as
                // in the table. The index wraps: a draw of 10 at position 1 gives 0.
                xml += attributes[(dice.below(int(std::size(attributes))) + a) % int(std::size(attributes))];
                xml += QByteArray("_").repeated(a); // distinct names
                xml += "=\"";
                xml += values[dice.below(int(std::size(values)))];
                xml += "\"";
            }
            if (dice.chance(25)) {
                // A self-closing element is complete and must not go on the stack, or a second end
                // tag would follow later.
                xml += "/>";
            } else {
                xml += ">";
                open.push_back(name);
            }
        } else if (what < 55 && !open.empty()) {
            xml += "</";
            xml += open.back();
            xml += ">";
            open.pop_back();
        } else if (what < 90) {
            xml += texts[dice.below(int(std::size(texts)))];
        } else if (what < 93) {
            // A complete enclosure, placed wherever the step happens to fall, even inside another
            // element. The step number keeps its address unique within the document.
            xml += "<enclosure url=\"http://example.com/" + QByteArray::number(step) + ".mp3\" length=\"" +
                   QByteArray::number(dice.below(100000)) + "\" type=\"audio/mpeg\"/>";
        } else if (what < 95) {
            // A bare ampersand starts no entity, which XML does not allow.
            xml += "& ";
        } else if (what < 96) {
            xml += char(1 + dice.below(8)); // a forbidden character
        } else if (what < 97) {
            xml += "\xC3\x28"; // invalid UTF-8
        } else if (what < 98) {
            xml += "\xCF\xF0\xE8"; // Windows-1251 letters
        } else {
            // The number runs from 0 to 69999. That includes 0 and the surrogates 55296 to 57343,
            // which XML forbids as characters, and values above 65535, which take two units in
            // UTF-16.
            xml += "&#" + QByteArray::number(dice.below(70000)) + ";";
        }
    }
    // Closes what the steps left open, innermost first, so that the root's end tag below can
    // match.
    while (!open.empty()) {
        xml += "</";
        xml += open.back();
        xml += ">";
        open.pop_back();
    }
    // One document in ten, on average, ends without closing its root, like a transfer that was cut
    // short.
    if (dice.chance(90))
        xml += atom ? "</feed>" : "</channel></rss>";
    return xml;
}
