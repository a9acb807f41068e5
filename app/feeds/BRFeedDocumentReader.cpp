#include "BRFeedDocumentReader.h"

#include "ArbitraryDateParser.h"
#include "BRMedia.h"
#include "BRParserString.h"
#include "FeedsLogging.h"
#include "HVString.h"
#include "HVURL.h"
#include "Localization.h"

#include <QStringDecoder>

#include <expat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// The element names the tables act on; everything else is Other.
enum ElementId {
    Other,
    Html,
    Rss,
    Channel,
    Feed,
    Title,
    Generator,
    Link,
    AtomLink,
    Atom10Link,
    Copyright,
    Rights,
    PubDate,
    Updated,
    LastBuildDate,
    Published,
    Description,
    Logo,
    Language,
    ItunesCompleted,
    ItunesSubtitle,
    Subtitle,
    ItunesAuthor,
    Author,
    Name,
    ItunesSummary,
    Summary,
    ItunesImage,
    Icon,
    ItunesExplicit,
    ItunesBlock,
    ItunesOwner,
    ItunesName,
    ItunesEmail,
    ItunesCategory,
    Category,
    ItunesNewFeedUrl,
    Image,
    UrlElement,
    Item,
    Entry,
    Guid,
    Id,
    DcDate,
    ContentEncoded,
    Content,
    XhtmlBody,
    ItunesDescription,
    ItunesDuration,
    Enclosure,
    PscChapters,
    PscChapter,
};

const std::pair<const char*, ElementId> kElementNames[] = {
    {"html", Html},
    {"rss", Rss},
    {"channel", Channel},
    {"feed", Feed},
    {"title", Title},
    {"generator", Generator},
    {"link", Link},
    {"atom:link", AtomLink},
    {"atom10:link", Atom10Link},
    {"copyright", Copyright},
    {"rights", Rights},
    {"pubdate", PubDate},
    {"updated", Updated},
    {"lastbuilddate", LastBuildDate},
    {"published", Published},
    {"description", Description},
    {"logo", Logo},
    {"language", Language},
    {"itunes:completed", ItunesCompleted},
    {"itunes:subtitle", ItunesSubtitle},
    {"subtitle", Subtitle},
    {"itunes:author", ItunesAuthor},
    {"author", Author},
    {"name", Name},
    {"itunes:summary", ItunesSummary},
    {"summary", Summary},
    {"itunes:image", ItunesImage},
    {"icon", Icon},
    {"itunes:explicit", ItunesExplicit},
    {"itunes:block", ItunesBlock},
    {"itunes:owner", ItunesOwner},
    {"itunes:name", ItunesName},
    {"itunes:email", ItunesEmail},
    {"itunes:category", ItunesCategory},
    {"category", Category},
    {"itunes:new-feed-url", ItunesNewFeedUrl},
    {"image", Image},
    {"url", UrlElement},
    {"item", Item},
    {"entry", Entry},
    {"guid", Guid},
    {"id", Id},
    {"dc:date", DcDate},
    {"content:encoded", ContentEncoded},
    {"content", Content},
    {"xhtml:body", XhtmlBody},
    {"itunes:description", ItunesDescription},
    {"itunes:duration", ItunesDuration},
    {"enclosure", Enclosure},
    {"psc:chapters", PscChapters},
    {"psc:chapter", PscChapter},
};

bool readsText(ElementId id) {
    switch (id) {
    case Other:
    case Html:
    case Rss:
    case Channel:
    case Feed:
    case Author:
    case ItunesOwner:
    case ItunesCategory:
    case Category:
    case Image:
    case Item:
    case Entry:
    case XhtmlBody:
    case Enclosure:
    case PscChapters:
    case PscChapter:
        return false;
    default:
        return true;
    }
}

// The elements whose rows read attributes; the others keep none (the XHTML collector writes the
// attributes of its elements as they start).
bool readsAttributes(ElementId id) {
    switch (id) {
    case Feed:
    case Link:
    case AtomLink:
    case Atom10Link:
    case Language:
    case ItunesImage:
    case Icon:
    case ItunesCategory:
    case Category:
    case Content:
    case Enclosure:
    case PscChapter:
        return true;
    default:
        return false;
    }
}

// Rows that only read a value out of the text (a date, a number, a flag) and keep no string.
bool onlyParsesText(ElementId id) {
    switch (id) {
    case PubDate:
    case Updated:
    case LastBuildDate:
    case Published:
    case DcDate:
    case ItunesCompleted:
    case ItunesExplicit:
    case ItunesBlock:
    case ItunesDuration:
        return true;
    default:
        return false;
    }
}

enum Context { BeforeRoot = 0, ChannelContext = 1, ImageContext = 2, ItemContext = 3, ChapterContext = 4 };
enum Format { UnknownFormat = 0, RssFormat = 1, AtomFormat = 2 };

const QString kPodloveDeepLinkRelation = QStringLiteral("http://podlove.org/deep-link");
const QString kPodloveChaptersRelation = QStringLiteral("http://podlove.org/simple-chapters");

using Attributes = QList<std::pair<QString, QString>>;

QString attribute(const Attributes& attributes, QLatin1String name) {
    for (const auto& [key, value] : attributes)
        if (key == name)
            return value;
    return QString();
}

QString trimmed(const QString& text) {
    return text.trimmed();
}

// The first position of an ASCII needle (given in lower case, its first two characters letters) in the
// text, ignoring case. One pass compares the first two characters of every position; only where
// both match is the rest compared.
qsizetype indexOfIgnoringCase(QStringView text, QLatin1StringView needle) {
    const char16_t first = char16_t(needle[0].unicode());
    const char16_t second = char16_t(needle[1].unicode());
    const char16_t* units = text.utf16();
    const qsizetype last = text.size() - needle.size();
    for (qsizetype at = 0; at <= last; ++at) {
        // With bit 5 set, only the letter's two cases give its lower-case code.
        if ((units[at] | 0x20) != first || (units[at + 1] | 0x20) != second)
            continue;
        if (text.mid(at, needle.size()).compare(needle, Qt::CaseInsensitive) == 0)
            return at;
    }
    return -1;
}

// Whether the bytes hold "flattr" in any letter case: eight bytes at a time, a closer look only
// where one of them is an "f".
bool containsFlattr(QByteArrayView bytes) {
    constexpr quint64 ones = 0x0101010101010101ULL;
    const char* data = bytes.data();
    const qsizetype n = bytes.size();
    auto at = [&](qsizetype i) { return i + 6 <= n && qstrnicmp(data + i, "flattr", 6) == 0; };
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, sizeof word);
        constexpr quint64 low7 = 0x7F7F7F7F7F7F7F7FULL;
        const quint64 v = (word | (ones * 0x20)) ^ (ones * 'f');
        const quint64 fs = ~(((v & low7) + low7) | v | low7); // bit 7 of each "f" or "F"
        if (!fs)
            continue;
        for (int b = 0; b < 8; ++b)
            if ((fs >> (8 * b + 7)) & 1 && at(i + b))
                return true;
    }
    for (; i < n; ++i)
        if ((data[i] | 0x20) == 'f' && at(i))
            return true;
    return false;
}

} // namespace

namespace {

// Stripped in place when the caller hands over a text of its own.
QString stripped(QString text) {
    return stringByStrippingHTML(std::move(text));
}

// Text for inline XHTML: the reader has already replaced entities, so markup that was escaped in
// the document must be escaped again to stay text in the show notes.
void appendEscaped(QString& out, QStringView text, bool attributeValue) {
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '"':
            if (attributeValue) {
                out += QLatin1String("&quot;");
                break;
            }
            Q_FALLTHROUGH();
        default:
            out += c;
        }
    }
}

// The length in UTF-16 code units of valid UTF-8 (what expat hands over): every byte that does not
// continue a sequence starts a character, and four-byte sequences make two code units. Counted
// eight bytes at a time: a continuation byte is 10xxxxxx, a four-byte lead 11110xxx.
qsizetype utf16Length(QByteArrayView utf8) {
    constexpr quint64 high = 0x8080808080808080ULL;
    const char* bytes = utf8.data();
    const qsizetype n = utf8.size();
    qsizetype length = n;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        quint64 word;
        std::memcpy(&word, bytes + i, sizeof word);
        if (!(word & high))
            continue;
        // Bit 7 of each byte, with bits 6, 5 and 4 of the same byte shifted onto it.
        const quint64 continuation = word & ~(word << 1) & high;
        const quint64 fourByteLead = word & (word << 1) & (word << 2) & (word << 3) & high;
        length -= std::popcount(continuation);
        length += std::popcount(fourByteLead);
    }
    for (; i < n; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        length -= (byte & 0xC0) == 0x80;
        length += byte >= 0xF0;
    }
    return length;
}

QString typeForExtension(const QString& extension) {
    static const QHash<QString, QString> table{
        {QStringLiteral("mp3"), QStringLiteral("audio/mpeg")},
        {QStringLiteral("m4a"), QStringLiteral("audio/x-m4a")},
        {QStringLiteral("mp4"), QStringLiteral("video/mp4")},
        {QStringLiteral("m4v"), QStringLiteral("video/x-m4v")},
        {QStringLiteral("mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("epub"), QStringLiteral("document/x-epub")},
    };
    return table.value(extension);
}

// A chapter start, hours:minutes:seconds.fraction with hours, minutes and the fraction optional.
double chapterStart(const QString& text) {
    const qsizetype point = text.indexOf(u'.');
    const QStringView clock = point < 0 ? QStringView(text) : QStringView(text).left(point);
    const QList<QStringView> parts = clock.split(u':');
    qint64 hours = 0, minutes = 0, seconds = 0;
    if (parts.size() == 1) {
        seconds = leadingInteger(parts[0]);
    } else if (parts.size() == 2) {
        minutes = leadingInteger(parts[0]);
        seconds = leadingInteger(parts[1]);
    } else {
        hours = leadingInteger(parts[0]);
        minutes = leadingInteger(parts[1]);
        seconds = leadingInteger(parts[2]);
    }
    double fraction = 0;
    if (point >= 0) {
        // A decimal fraction of a second: ".5" is half a second, ".250" a quarter.
        QString digits;
        for (QChar c : QStringView(text).mid(point + 1)) {
            if (c.unicode() < '0' || c.unicode() > '9')
                break;
            digits += c;
        }
        if (!digits.isEmpty())
            fraction = (QStringLiteral("0.") + digits).toDouble();
    }
    return double(hours) * 3600 + double(minutes) * 60 + double(seconds) + fraction;
}

qint64 durationSeconds(const QString& text) {
    const QList<QStringView> parts = QStringView(text).split(u':');
    const qsizetype n = parts.size();
    qint64 result = leadingInteger(parts[n - 1]);
    if (n >= 2)
        result += 60 * leadingInteger(parts[n - 2]);
    if (n >= 3)
        result += 3600 * leadingInteger(parts[n - 3]);
    // A negative length ("-50") is no length at all.
    return std::max<qint64>(result, 0);
}

QString ellipsized(const QString& text, int length) {
    if (text.size() <= length)
        return text;
    int cut = length;
    if (text[cut - 1].isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

bool isForbiddenXmlByte(unsigned char byte) {
    return byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r';
}

// Encodings expat does not know itself, through the platform's converters. Each byte is either a
// character of its own or the first byte of a fixed-length sequence.
struct UnknownEncoding {
    explicit UnknownEncoding(const char* name) : decoder(name) {}
    QStringDecoder decoder;
    int length[256] = {};
};

int convertSequence(void* data, const char* s) {
    auto* encoding = static_cast<UnknownEncoding*>(data);
    const int length = encoding->length[static_cast<unsigned char>(s[0])];
    encoding->decoder.resetState();
    const QString text = encoding->decoder.decode(QByteArrayView(s, length));
    if (text.isEmpty() || text[0] == QChar::ReplacementCharacter)
        return -1;
    return text.size() >= 2 && text[0].isHighSurrogate() ? int(QChar::surrogateToUcs4(text[0], text[1]))
                                                         : text[0].unicode();
}

void releaseEncoding(void* data) {
    delete static_cast<UnknownEncoding*>(data);
}

int XMLCALL unknownEncodingHandler(void*, const XML_Char* name, XML_Encoding* info) {
    QStringDecoder probe(name);
    if (!probe.isValid())
        return XML_STATUS_ERROR;
    auto* encoding = new UnknownEncoding(name);
    QStringDecoder& decoder = encoding->decoder;
    bool multiByte = false;
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        decoder.resetState();
        const QString one = decoder.decode(QByteArrayView(&byte, 1));
        if (one.size() == 1 && one[0] != QChar::ReplacementCharacter && !one[0].isSurrogate()) {
            info->map[b] = one[0].unicode();
            continue;
        }
        info->map[b] = -1;
        if (!one.isEmpty())
            continue;
        // A lead byte: find how long its sequences are.
        static const char* trails[] = {"\xA1", "\xA1\xA1", "\x30\x81\x30"};
        for (int extra = 1; extra <= 3; ++extra) {
            decoder.resetState();
            QByteArray bytes(1, byte);
            bytes += trails[extra - 1];
            const QString decoded = decoder.decode(bytes);
            if (!decoded.isEmpty() && decoded[0] != QChar::ReplacementCharacter) {
                info->map[b] = -(extra + 1);
                encoding->length[b] = extra + 1;
                multiByte = true;
                break;
            }
        }
    }
    info->data = encoding;
    info->convert = multiByte ? convertSequence : nullptr;
    info->release = releaseEncoding;
    return XML_STATUS_OK;
}

} // namespace

double BRChapterStartSeconds(const QString& text) {
    return chapterStart(text);
}

struct BRFeedDocumentReader::Impl {
    explicit Impl(BRFeedDocumentReader& owner) : q(owner) {}

    struct NameInfo {
        QString lower;
        ElementId id;
    };
    struct OpenElement {
        const NameInfo* name;
        qsizetype pathLength;
        Attributes attributes;
    };

    BRFeedDocumentReader& q;
    XML_Parser parser = nullptr;
    struct NameHash {
        using is_transparent = void;
        // This runs for every element: the length and the first and last eight bytes (names
        // shorter than that in one word), mixed by multiplication. Names that share these are
        // told apart by comparing them.
        size_t operator()(std::string_view s) const {
            const size_t n = s.size();
            const char* p = s.data();
            quint64 first = 0, last = 0;
            if (n >= 8) {
                std::memcpy(&first, p, 8);
                std::memcpy(&last, p + n - 8, 8);
            } else if (n >= 4) {
                quint32 a, b;
                std::memcpy(&a, p, 4);
                std::memcpy(&b, p + n - 4, 4);
                first = a;
                last = b;
            } else if (n > 0) {
                first = quint64(static_cast<unsigned char>(p[0])) |
                        quint64(static_cast<unsigned char>(p[n / 2])) << 8 |
                        quint64(static_cast<unsigned char>(p[n - 1])) << 16;
            }
            quint64 hash = (first ^ n) * 0x9E3779B97F4A7C15ULL;
            hash = (hash ^ (hash >> 29) ^ last) * 0xBF58476D1CE4E5B9ULL;
            return size_t(hash ^ (hash >> 32));
        }
    };
    using NameTable = std::unordered_map<std::string, NameInfo, NameHash, std::equal_to<>>;
    // The names the tables act on, as written in lower case: made once, read by every reader.
    static const NameTable& knownNames() {
        static const NameTable table = [] {
            NameTable known;
            for (const auto& [name, id] : kElementNames)
                known.emplace(name, NameInfo{QString::fromLatin1(name), id});
            return known;
        }();
        return table;
    }
    // The other names this reader met, as written.
    NameTable names;
    // The names met last, by their hash: most elements find theirs here, without the table's
    // bucket arithmetic. Entries point into `names` or the known names, whose nodes never move.
    struct RecentName {
        size_t hash = 0;
        const std::string* key = nullptr;
        const NameInfo* info = nullptr;
    };
    RecentName recentNames[256];
    std::vector<OpenElement> open;
    // The element text as expat hands it over, often in many small pieces (one per entity).
    std::string text;
    QString scratch;
    // The current item's show notes while they are still the element text as read: feeds often
    // carry both a "description" and a "content:encoded" of which one is kept, so the notes are
    // converted once, when the item ends.
    QByteArray pendingNotes;
    qsizetype pendingNotesLength = 0;
    bool notesPending = false;
    bool elementOpen = false;
    int context = BeforeRoot;
    int format = UnknownFormat;
    BREpisodePtr episode;
    BRCategoryPtr category;
    bool categoryOpen = false;
    QList<BRChapterPtr> chapters;
    bool chaptersOpen = false;
    QString xhtmlBody;
    bool xhtmlOpen = false;

    const NameInfo& nameInfo(const char* rawName) {
        const std::string_view raw(rawName);
        const size_t hash = NameHash()(raw);
        RecentName& recent = recentNames[hash % std::size(recentNames)];
        if (recent.info && recent.hash == hash && *recent.key == raw)
            return *recent.info;
        const NameTable& known = knownNames();
        auto it = known.find(raw);
        if (it == known.end()) {
            it = names.find(raw);
            if (it == names.end()) {
                const QString lower = QString::fromUtf8(rawName).toLower();
                ElementId id = Other;
                const std::string lowerUtf8 = lower.toStdString();
                auto lowerKnown = known.find(std::string_view(lowerUtf8));
                if (lowerKnown != known.end())
                    id = lowerKnown->second.id;
                it = names.emplace(std::string(raw), NameInfo{lower, id}).first;
            }
        }
        recent = RecentName{hash, &it->first, &it->second};
        return it->second;
    }

    ElementId parentId() const { return open.size() >= 2 ? open[open.size() - 2].name->id : Other; }

    ArbitraryDateParser& dates() {
        return q.m_dateParser ? *q.m_dateParser : ArbitraryDateParser::sharedInstance();
    }

    QDateTime dateOfText(const QString& value, const char* what) {
        const QDateTime date = dates().dateFromString(value);
        if (!date.isValid() && !value.isEmpty())
            qCWarning(lcFeeds).noquote() << QStringLiteral("error parsing %1: %2 at %3")
                                                .arg(QLatin1String(what), value, q.m_url.redactedString());
        return date;
    }

    // A media or page address as a browser reads it, relative ones against the feed's own
    // address (never carrying its credentials along).
    Url webAddress(const QString& value) const {
        return URLWithBrowserString(value, URLByDeletingUsernameAndPassword(q.m_url));
    }

    Url resolved(const QString& value) const {
        const Url& base = q.m_feed && !q.m_feed->linkURL().isEmpty() ? q.m_feed->linkURL() : q.m_url;
        return URLWithInsecureString(value, base);
    }

    void stop() { XML_StopParser(parser, XML_FALSE); }

    // --- callbacks

    void startElement(const char* rawName, const char** atts) {
        if (q.m_isCancelled && q.m_isCancelled()) {
            stop();
            return;
        }
        const NameInfo& name = nameInfo(rawName);
        OpenElement element{&name, open.empty() ? 1 : q.m_path.size(), {}};
        if (atts && atts[0] && readsAttributes(name.id)) {
            int count = 0;
            while (atts[count])
                count += 2;
            element.attributes.reserve(count / 2);
            for (int i = 0; atts[i]; i += 2)
                element.attributes.append({QString::fromUtf8(atts[i]), QString::fromUtf8(atts[i + 1])});
        }
        if (open.empty())
            q.m_path.truncate(1);
        else
            q.m_path += u'/';
        q.m_path += name.lower;
        open.push_back(std::move(element));
        elementOpen = true;
        text.clear(); // keeps the buffer for the next element
        const Attributes& attributes = open.back().attributes;

        if (open.size() == 1 && name.id == Html) {
            q.m_resultIsHTML = true;
            stop();
            return;
        }
        const bool rssRoot = open.size() == 2 && name.id == Channel && open[0].name->id == Rss;
        const bool atomRoot = open.size() == 1 && name.id == Feed;
        if (rssRoot || atomRoot) {
            context = ChannelContext;
            format = rssRoot ? RssFormat : AtomFormat;
            q.m_feed = BRFeed::feed();
            q.m_feed->setSourceURL(URLByDeletingUsernameAndPassword(q.m_url));
            q.m_feed->setLastUpdate(QDateTime::currentDateTimeUtc());
            q.m_feed->setUsername(q.m_username);
            q.m_feed->setPassword(q.m_password);
            return;
        }
        switch (context) {
        case ChannelContext:
            if (name.id == ItunesCategory || name.id == Category) {
                auto next = BRCategory::category();
                next->setParent(category);
                category = next;
                categoryOpen = true;
            } else if (name.id == Item || name.id == Entry) {
                context = ItemContext;
                notesPending = false;
                episode = BREpisode::episode();
                episode->setFeed(q.m_feed);
            } else if (name.id == Image) {
                context = ImageContext;
            }
            break;
        case ItemContext:
            if (name.id == XhtmlBody ||
                (name.id == Content &&
                 attribute(attributes, QLatin1String("type")).toLower() == QLatin1String("xhtml"))) {
                xhtmlBody.clear();
                xhtmlOpen = true;
            } else if (xhtmlOpen) {
                xhtmlBody += u'<';
                xhtmlBody += name.lower;
                xhtmlBody += u' ';
                for (int i = 0; atts && atts[i]; i += 2) {
                    xhtmlBody += QString::fromUtf8(atts[i]);
                    xhtmlBody += QLatin1String("=\"");
                    appendEscaped(xhtmlBody, QString::fromUtf8(atts[i + 1]), true);
                    xhtmlBody += QLatin1String("\" ");
                }
                xhtmlBody += u'>';
            } else if (name.id == PscChapters) {
                context = ChapterContext;
                chaptersOpen = true;
            }
            break;
        default:
            break;
        }
    }

    void characters(const char* s, int length) {
        if (elementOpen)
            text.append(s, length);
        if (xhtmlOpen)
            appendEscaped(xhtmlBody, QString::fromUtf8(s, length), false);
    }

    void endElement() {
        if (open.empty())
            return;
        const OpenElement& element = open.back();
        // Only the elements whose rows read the text convert it; a text that is only parsed goes
        // into a reused buffer.
        if (context == ItemContext && keepsNotesAsRead(element)) {
            finishElement();
            return;
        }
        QString kept;
        const bool reads = readsText(element.name->id) && context != ChapterContext;
        if (reads && onlyParsesText(element.name->id))
            decodeIntoScratch();
        else if (reads)
            kept = QString::fromUtf8(text.data(), qsizetype(text.size()));
        QString& value = reads && onlyParsesText(element.name->id) ? scratch : kept;
        switch (context) {
        case ChannelContext:
            endInChannel(*element.name, element.attributes, value);
            break;
        case ImageContext:
            endInImage(*element.name, value);
            break;
        case ItemContext:
            endInItem(*element.name, element.attributes, value);
            break;
        case ChapterContext:
            endInChapters(*element.name, element.attributes);
            break;
        default:
            break;
        }
        finishElement();
    }

    void finishElement() {
        if (xhtmlOpen) {
            xhtmlBody += QLatin1String("</");
            xhtmlBody += open.back().name->lower;
            xhtmlBody += u'>';
        }
        elementOpen = false;
        q.m_path.truncate(open.back().pathLength);
        open.pop_back();
    }

    qsizetype notesLength() {
        if (!notesPending)
            return episode->textDescription().size();
        if (pendingNotesLength < 0)
            pendingNotesLength = utf16Length(pendingNotes);
        return pendingNotesLength;
    }

    // The show-notes rows of the item table that take the text as it is; they keep a copy of its
    // bytes (in a buffer used again from item to item) instead of converting them. False for every
    // other row.
    bool keepsNotesAsRead(const OpenElement& element) {
        bool replaces = false;
        switch (element.name->id) {
        case ContentEncoded:
            replaces = true;
            break;
        case Content: {
            const QString type = attribute(element.attributes, QLatin1String("type")).toLower();
            if (type != QLatin1String("html") && type != QLatin1String("text"))
                return false;
            replaces = true;
            break;
        }
        case ItunesDescription:
        case Description:
            break;
        default:
            return false;
        }
        if (!replaces) {
            // Without notes so far, any text is longer than none: no need to measure it.
            const qsizetype kept = notesLength();
            if (text.empty() ||
                (kept > 0 && utf16Length(QByteArrayView(text.data(), qsizetype(text.size()))) <= kept))
                return true;
        }
        // The text stays as it is: the end of an enclosing element may still read it.
        pendingNotes.resize(0);
        pendingNotes.append(text.data(), qsizetype(text.size()));
        if (element.name->id == Description && text.find('<') == std::string::npos)
            pendingNotes.replace("\n", "<br>\n");
        pendingNotesLength = -1; // measured when a later row compares
        notesPending = true;
        return true;
    }

    void takePendingNotes() {
        if (!notesPending)
            return;
        episode->setTextDescription(QString::fromUtf8(pendingNotes));
        notesPending = false;
    }

    // The text into `scratch`, keeping its buffer from element to element.
    void decodeIntoScratch() {
        const qsizetype n = qsizetype(text.size());
        const char* bytes = text.data();
        for (qsizetype i = 0; i < n; ++i) {
            if (static_cast<unsigned char>(bytes[i]) >= 0x80) {
                scratch = QString::fromUtf8(bytes, n);
                return;
            }
        }
        scratch.resize(n);
        QChar* out = scratch.data();
        for (qsizetype i = 0; i < n; ++i)
            out[i] = QLatin1Char(bytes[i]);
    }

    void languageAndCountry(const Attributes& attributes, const QString& value, bool attributeOnly) {
        const QString lang = attribute(attributes, QLatin1String("xml:lang"));
        QString source;
        if (lang.size() >= 2)
            source = lang;
        else if (attributeOnly)
            return;
        else
            source = value;
        QList<QStringView> parts;
        qsizetype start = 0;
        for (qsizetype i = 0; i <= source.size(); ++i)
            if (i == source.size() || source[i] == u'-' || source[i] == u'_') {
                parts.append(QStringView(source).mid(start, i - start));
                start = i + 1;
            }
        if (parts.size() == 1) {
            q.m_feed->setLanguage(parts[0].toString().toLower());
        } else if (parts.size() == 2) {
            q.m_feed->setLanguage(parts[0].toString().toLower());
            q.m_feed->setCountry(parts[1].toString().toUpper());
        }
    }

    void channelLink(const Attributes& attributes, const QString& value) {
        const QString rel = attribute(attributes, QLatin1String("rel")).toLower();
        const QString type = attribute(attributes, QLatin1String("type")).toLower();
        const QString href = attribute(attributes, QLatin1String("href"));
        const QString title = attribute(attributes, QLatin1String("title"));
        BRFeed& feed = *q.m_feed;
        if (rel.isNull() && href.isNull()) {
            feed.setLinkURL(webAddress(value));
            return;
        }
        if (!href.isEmpty()) {
            if (rel == QLatin1String("alternate")) {
                if (type == QLatin1String("text/html"))
                    feed.setLinkURL(webAddress(href));
            } else if (rel == QLatin1String("self")) {
                q.m_selfURL = URLWithInsecureString(href);
            } else if (rel == QLatin1String("payment")) {
                feed.setPaymentURL(URLWithInsecureString(href));
            } else if (rel == QLatin1String("first")) {
                feed.setFirstPageURL(URLWithInsecureString(href));
            } else if (rel == QLatin1String("last")) {
                feed.setLastPageURL(URLWithInsecureString(href));
            } else if (rel == QLatin1String("prev")) {
                feed.setPrevPageURL(URLWithInsecureString(href));
            } else if (rel == QLatin1String("next")) {
                feed.setNextPageURL(URLWithInsecureString(href));
            }
        }
        const bool feedType =
            type == QLatin1String("application/rss+xml") || type == QLatin1String("application/atom+xml");
        const bool names = (rel == QLatin1String("related") && type == QLatin1String("text/html")) ||
                           ((rel == QLatin1String("alternate") || rel == QLatin1String("self")) && feedType);
        if (names && !href.isNull() && !title.isNull()) {
            QMap<QString, QString> table;
            for (const auto& [key, attributeValue] : attributes)
                table.insert(key, attributeValue);
            q.m_alternateFeeds.append(table);
        }
    }

    void endInChannel(const NameInfo& name, const Attributes& attributes, const QString& value) {
        BRFeed& feed = *q.m_feed;
        switch (name.id) {
        case Title:
            feed.setTitle(stripped(value));
            return;
        case Generator:
            feed.setGenerator(stripped(value));
            return;
        case Link:
        case AtomLink:
        case Atom10Link:
            channelLink(attributes, value);
            return;
        case Copyright:
        case Rights:
            feed.setCopyright(value);
            return;
        case PubDate:
        case Updated:
        case LastBuildDate:
            feed.setPubDate(dateOfText(value, "channel pubdate"));
            return;
        case Description:
            feed.setTextDescription(value);
            return;
        case Logo:
            if (feed.imageURL().isEmpty() && !value.isEmpty())
                feed.setImageURL(resolved(value));
            return;
        case Language:
            languageAndCountry(attributes, value, false);
            return;
        case Feed:
            // The Atom root: only its xml:lang names the language (its text is some descendant's).
            languageAndCountry(attributes, value, true);
            return;
        case ItunesCompleted:
            feed.setCompleted(isSetToTrue(value));
            return;
        case ItunesSubtitle:
            feed.setSubtitle(stripped(trimmed(value)));
            return;
        case Subtitle:
            if (feed.subtitle().isNull())
                feed.setSubtitle(stripped(trimmed(value)));
            return;
        case ItunesAuthor:
            feed.setAuthor(value);
            return;
        case ItunesSummary:
            feed.setSummary(stripped(trimmed(value)));
            return;
        case ItunesImage:
        case Icon: {
            const QString href = attribute(attributes, QLatin1String("href"));
            const QString reference = href.isNull() ? value : href;
            if (!reference.isEmpty())
                feed.setImageURL(resolved(reference));
            return;
        }
        case ItunesExplicit:
            feed.setExplicitContent(isSetToTrue(value));
            return;
        case ItunesBlock:
            feed.setBlocked(isSetToTrue(value));
            return;
        case ItunesCategory:
        case Category:
            if (category) {
                const QString title = attribute(attributes, QLatin1String("text"));
                if (!title.isEmpty()) {
                    category->setTitle(title);
                    if (categoryOpen && !q.m_categories.contains(category))
                        q.m_categories.append(category);
                }
                categoryOpen = false;
                category = category->parent();
            }
            return;
        case ItunesNewFeedUrl:
            if (!value.isEmpty())
                feed.setChangedSourceURL(URLWithInsecureString(value));
            return;
        case Name:
            if (parentId() == Author && feed.author().isNull())
                feed.setAuthor(value);
            return;
        case ItunesName:
            if (parentId() == ItunesOwner)
                feed.setOwner(value);
            return;
        case ItunesEmail:
            if (parentId() == ItunesOwner)
                feed.setOwnerEmail(value);
            return;
        default:
            return;
        }
    }

    void endInImage(const NameInfo& name, const QString& value) {
        if (name.id == UrlElement) {
            if (q.m_feed->imageURL().isEmpty() && !value.isEmpty())
                q.m_feed->setImageURL(resolved(value));
        } else if (name.id == Image) {
            context = ChannelContext;
        }
    }

    void itemLink(const Attributes& attributes, const QString& value) {
        const QString rel = attribute(attributes, QLatin1String("rel")).toLower();
        const QString type = attribute(attributes, QLatin1String("type")).toLower();
        const QString href = attribute(attributes, QLatin1String("href"));
        if (rel.isNull() && href.isNull())
            episode->setLink(webAddress(value));
        else if (href.isNull())
            return;
        else if (rel == QLatin1String("alternate")) {
            if (type == QLatin1String("text/html"))
                episode->setLink(webAddress(href));
        } else if (rel == QLatin1String("payment"))
            episode->setPaymentURL(URLWithInsecureString(href));
        else if (rel == kPodloveDeepLinkRelation)
            episode->setDeeplink(URLWithInsecureString(href));
        else if (rel == kPodloveChaptersRelation)
            episode->setPscLink(URLWithInsecureString(href));
    }

    void enclosure(const Attributes& attributes) {
        auto medium = BRMedia::media();
        const QString type = attribute(attributes, QLatin1String("type"));
        if (!type.isNull())
            medium->setMimeType(type.toLower());
        medium->setByteSize(quint64(leadingInteger(attribute(attributes, QLatin1String("length")))));
        QString address = attribute(attributes, QLatin1String("url"));
        if (address.isEmpty())
            address = attribute(attributes, QLatin1String("href"));
        if (!address.isEmpty()) {
            medium->setFileURL(webAddress(address));
            q.m_contentHashCollected = true;
        }
        // Url::pathExtension's reading of the last path component, which is computed only once.
        const QString last = medium->fileURL().lastPathComponent();
        if (!address.isEmpty()) {
            q.m_contentHashString += medium->fileURL().isEmpty() ? QStringLiteral("(null)") : last;
            q.m_contentHashString += QString::number(qint64(medium->byteSize()));
        }
        episode->addMedium(medium);

        const qsizetype dot = last.lastIndexOf(u'.');
        const QString tableType = dot <= 0 ? QString() : typeForExtension(last.mid(dot + 1).toLower());
        if (medium->mimeType().isEmpty())
            medium->setMimeType(tableType);
        const QString& current = medium->mimeType();
        if (!current.contains(QLatin1String("video")) && !current.contains(QLatin1String("audio")) &&
            !tableType.isNull() && current.compare(tableType, Qt::CaseInsensitive) != 0)
            medium->setMimeType(tableType);
        if (medium->mimeType().contains(QLatin1String("video"))) {
            episode->setVideo(true);
            q.m_feed->setVideo(true);
        }
    }

    void paymentFromBadge() {
        const QString& notes = episode->textDescription();
        // Both badges are named "flattr...": most notes need only this one scan.
        if (indexOfIgnoringCase(notes, QLatin1String("flattr")) < 0)
            return;
        qsizetype badge = indexOfIgnoringCase(notes, QLatin1String("flattr-badge-large.png"));
        if (badge < 0)
            badge = indexOfIgnoringCase(notes, QLatin1String("flattr_logo_16.png"));
        if (badge < 0)
            return;
        const qsizetype anchor =
            QStringView(notes).left(badge).lastIndexOf(QLatin1String("<a"), -1, Qt::CaseInsensitive);
        if (anchor < 0)
            return;
        const qsizetype close = notes.indexOf(QLatin1String("</a>"), anchor, Qt::CaseInsensitive);
        if (close < 0)
            return; // no closing tag: no payment link
        QString snippet = notes.mid(anchor, close + 4 - anchor);
        snippet.remove(u'\n');
        QString href = stringByMatchingRegex(snippet, QStringLiteral("<a.*?href=\"(.*?)\""), 1);
        if (href.isNull())
            return;
        href.remove(u' ');
        episode->setPaymentURL(URLWithInsecureString(stringByDecodingHTMLEntities(href)));
    }

    void endItem() {
        // Notes taken as read are looked through for the badge's name on their bytes (faster
        // than on the text, with the same answer: the name is ASCII).
        const bool badgeNamed = !notesPending || containsFlattr(pendingNotes);
        takePendingNotes();
        if (episode->subtitle().isEmpty())
            episode->setSubtitle(episode->summary());
        if (episode->paymentURL().isEmpty() && badgeNamed)
            paymentFromBadge();
        if (episode->preferedMedium())
            q.m_episodes.append(episode);
        episode.reset();
        context = ChannelContext;
    }

    // Rows that keep a text of their own take it from `value`.
    void endInItem(const NameInfo& name, const Attributes& attributes, QString& value) {
        switch (name.id) {
        case Item:
        case Entry:
            endItem();
            return;
        case Title:
            episode->setTitle(stripped(std::move(value)));
            return;
        case Link:
        case AtomLink:
            if (attribute(attributes, QLatin1String("rel")).toLower() != QLatin1String("enclosure"))
                itemLink(attributes, value);
            else if (name.id == Link)
                enclosure(attributes);
            return;
        case Guid:
        case Id:
            episode->setGuid(value);
            episode->updateObjectHash();
            return;
        case PubDate:
            episode->setPubDate(dateOfText(value, "item pubdate"));
            return;
        case Published:
        case Updated:
            if (format == AtomFormat)
                episode->setPubDate(dateOfText(value, "item pubdate"));
            return;
        case DcDate:
            if (!episode->pubDate().isValid())
                episode->setPubDate(dateOfText(value, "item dc:date"));
            return;
        case ItunesAuthor:
            episode->setAuthor(value);
            return;
        case Name:
            if (parentId() == Author && episode->author().isNull())
                episode->setAuthor(value);
            return;
        case Content:
            // The "html" and "text" types are taken by keepsNotesAsRead.
            if (attribute(attributes, QLatin1String("type")).toLower() == QLatin1String("xhtml"))
                closeXhtml();
            return;
        case XhtmlBody:
            closeXhtml();
            return;
        case ItunesSummary:
        case Summary:
            episode->setSummary(stripped(std::move(value).trimmed()));
            return;
        case ItunesSubtitle:
            episode->setSubtitle(stripped(std::move(value).trimmed()));
            return;
        case ItunesExplicit:
            episode->setExplicitContent(isSetToTrue(value));
            return;
        case ItunesBlock:
            episode->setBlocked(isSetToTrue(value));
            return;
        case ItunesDuration:
            episode->setDuration(durationSeconds(value));
            return;
        case ItunesImage: {
            const QString href = attribute(attributes, QLatin1String("href"));
            const QString reference = href.isNull() ? value : href;
            if (!reference.isEmpty())
                episode->setImageURL(URLWithInsecureString(reference));
            return;
        }
        case Enclosure:
            enclosure(attributes);
            return;
        default:
            return;
        }
    }

    void closeXhtml() {
        notesPending = false;
        episode->setTextDescription(xhtmlOpen ? xhtmlBody.trimmed() : QString());
        xhtmlOpen = false;
        xhtmlBody.clear();
    }

    void endInChapters(const NameInfo& name, const Attributes& attributes) {
        if (name.id == PscChapters) {
            episode->setChapters(chapters);
            chapters.clear();
            chaptersOpen = false;
            context = ItemContext;
        } else if (name.id == PscChapter) {
            auto chapter = std::make_shared<BRChapter>();
            chapter->setEpisode(episode);
            chapter->setTitle(attribute(attributes, QLatin1String("title")));
            chapter->setTime(chapterStart(attribute(attributes, QLatin1String("start"))));
            const QString href = attribute(attributes, QLatin1String("href"));
            if (!href.isNull())
                chapter->setLinkURL(URLWithInsecureString(href));
            const QString image = attribute(attributes, QLatin1String("image"));
            if (!image.isNull())
                chapter->setImageURL(URLWithInsecureString(image));
            chapters.append(chapter);
        }
    }

    static void XMLCALL onStart(void* data, const XML_Char* name, const XML_Char** atts) {
        static_cast<Impl*>(data)->startElement(name, atts);
    }
    static void XMLCALL onEnd(void* data, const XML_Char*) { static_cast<Impl*>(data)->endElement(); }
    static void XMLCALL onText(void* data, const XML_Char* s, int length) {
        static_cast<Impl*>(data)->characters(s, length);
    }
};

BRFeedDocumentReader::BRFeedDocumentReader()
    : d(std::make_unique<Impl>(*this)), m_path(QStringLiteral("/")) {}

BRFeedDocumentReader::~BRFeedDocumentReader() = default;

void BRFeedDocumentReader::setCredentials(const QString& username, const QString& password) {
    m_username = username;
    m_password = password;
}

void BRFeedDocumentReader::resetElementState() {
    m_path = QStringLiteral("/");
    d->open.clear();
    d->text.clear();
    d->elementOpen = false;
}

void BRFeedDocumentReader::forgetCollectedState() {
    m_feed.reset();
    d->category.reset();
    d->categoryOpen = false;
    d->episode.reset();
    m_episodes.clear();
    // What the first reading collected must not reach the second: its categories, enclosure
    // fingerprint, alternate feeds, chapters and any open XHTML body would be counted twice.
    m_categories.clear();
    m_contentHashString.clear();
    m_contentHashCollected = false;
    m_alternateFeeds.clear();
    d->chapters.clear();
    d->chaptersOpen = false;
    d->xhtmlBody.clear();
    d->xhtmlOpen = false;
    d->notesPending = false;
    d->pendingNotes.clear();
    d->context = BeforeRoot;
    d->format = UnknownFormat;
    m_resultIsHTML = false;
    resetElementState();
}

Error BRFeedDocumentReader::read(const QByteArray& body) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    d->parser = parser;
    XML_SetUserData(parser, d.get());
    XML_SetElementHandler(parser, &Impl::onStart, &Impl::onEnd);
    XML_SetCharacterDataHandler(parser, &Impl::onText);
    XML_SetUnknownEncodingHandler(parser, &unknownEncodingHandler, nullptr);

    Error error;
    // After every call that is not the last, expat counts the lines and columns of all the bytes
    // it read, which costs about a third of its own time: a body of ordinary size goes in one
    // call. Expat copies that into a fresh buffer of the next power of two, which for a very
    // large feed costs more than the counting, so those go in slices through a small buffer (a
    // feed of 2,000 items and 11.6 MB still reads faster whole: 1.70x a bare pass against 2.0x).
    constexpr qsizetype wholeBodyLimit = 16 * 1024 * 1024;
    const qsizetype slice = body.size() <= wholeBodyLimit ? body.size() : 256 * 1024;
    XML_Status status = XML_STATUS_OK;
    for (qsizetype offset = 0; status == XML_STATUS_OK;) {
        const qsizetype length = std::min(slice, body.size() - offset);
        const bool last = offset + length >= body.size();
        if (length > 0) {
            void* buffer = XML_GetBuffer(parser, int(length));
            if (!buffer) {
                status = XML_STATUS_ERROR;
                break;
            }
            std::memcpy(buffer, body.constData() + offset, size_t(length));
        }
        status = XML_ParseBuffer(parser, int(length), last);
        offset += length;
        if (last)
            break;
    }
    if (status != XML_STATUS_OK) {
        const XML_Error code = XML_GetErrorCode(parser);
        const qint64 index = qint64(XML_GetCurrentByteIndex(parser));
        qint64 reported = kExpatCodeBase + code;
        if (code == XML_ERROR_ABORTED)
            reported = kStoppedCode;
        else if (code == XML_ERROR_BAD_CHAR_REF ||
                 (code == XML_ERROR_INVALID_TOKEN && index >= 0 && index < body.size() &&
                  isForbiddenXmlByte(static_cast<unsigned char>(body[index]))))
            reported = kInvalidCharacterCode;
        error = Error(kXMLParserErrorDomain, reported,
                      QStringLiteral("%1 (line %2, column %3)")
                          .arg(QString::fromLatin1(XML_ErrorString(code)))
                          .arg(XML_GetCurrentLineNumber(parser))
                          .arg(XML_GetCurrentColumnNumber(parser)));
    }
    XML_ParserFree(parser);
    d->parser = nullptr;
    return error;
}

namespace {

// Characters XML 1.0 allows: tab, line feed, carriage return, and from the space on (surrogates
// arrive paired after decoding; the two non-characters at the end of the plane are not allowed).
bool isXmlCharacter(char32_t c) {
    if (c < 0x20)
        return c == '\t' || c == '\n' || c == '\r';
    return c != 0xFFFE && c != 0xFFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

// The encoding the document names in its XML declaration, lower-cased; empty when it names none.
QByteArray declaredEncoding(const QByteArray& body) {
    if (!body.startsWith("<?xml"))
        return {};
    const qsizetype close = body.indexOf("?>");
    const QByteArray declaration = body.left(close < 0 ? 200 : close);
    const qsizetype key = declaration.indexOf("encoding");
    if (key < 0)
        return {};
    qsizetype i = key + 8;
    while (i < declaration.size() && (declaration[i] == ' ' || declaration[i] == '='))
        ++i;
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\''))
        return {};
    const char quote = declaration[i];
    const qsizetype endQuote = declaration.indexOf(quote, i + 1);
    return endQuote < 0 ? QByteArray() : declaration.mid(i + 1, endQuote - i - 1).trimmed().toLower();
}

} // namespace

namespace {

// The length of the valid UTF-8 sequence at `p` (as the platform's decoder accepts it: no overlong
// forms, no surrogates, nothing above U+10FFFF), or 0 when none starts there.
int utf8SequenceLength(const unsigned char* p, const unsigned char* end) {
    const unsigned char lead = p[0];
    auto continues = [&](int i) { return p + i < end && (p[i] & 0xC0) == 0x80; };
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continues(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continues(1) || !continues(2))
            return 0;
        if ((lead == 0xE0 && p[1] < 0xA0) || (lead == 0xED && p[1] >= 0xA0))
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continues(1) || !continues(2) || !continues(3))
            return 0;
        if ((lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] >= 0x90))
            return 0;
        return 4;
    }
    return 0;
}

// How many bytes from `begin` on need nothing from the second pass's preparation: no byte beyond
// ASCII, no character XML forbids, no "& " (nor an '&' last, whose next byte lies beyond `end`).
// Sixteen bytes at a time where the processor has SSE2, else eight; the last few are left to the
// caller.
qsizetype cleanPrefix(const unsigned char* begin, const unsigned char* end) {
    const unsigned char* p = begin;
#if defined(__SSE2__)
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const __m128i carriageReturn = _mm_set1_epi8('\r');
    const __m128i ampersand = _mm_set1_epi8('&');
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i firstPrintable = _mm_set1_epi8(0x20);
    for (; end - p >= 16; p += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // Signed: the bytes beyond ASCII are below the space too.
        const unsigned belowSpace = unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(v, firstPrintable)));
        const unsigned lineBreaks = unsigned(
            _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lineFeed)),
                                           _mm_cmpeq_epi8(v, carriageReturn))));
        const unsigned ampersands = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, ampersand)));
        const unsigned spaces = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, space)));
        const unsigned stops = (belowSpace & ~lineBreaks) | (ampersands & ((spaces >> 1) | 0x8000u));
        if (stops)
            return (p - begin) + std::countr_zero(stops);
    }
#endif
    constexpr quint64 ones = 0x0101010101010101ULL;
    constexpr quint64 high = 0x8080808080808080ULL;
    // Bit 7 of each byte that is 0, exactly (no carries between bytes).
    auto zeros = [](quint64 v) {
        constexpr quint64 low7 = 0x7F7F7F7F7F7F7F7FULL;
        return ~(((v & low7) + low7) | v | low7);
    };
    for (; end - p >= 8; p += 8) {
        quint64 word;
        std::memcpy(&word, p, sizeof word);
        const quint64 controls = zeros(word & (ones * 0xE0)) & ~zeros(word ^ (ones * '\t')) &
                                 ~zeros(word ^ (ones * '\n')) & ~zeros(word ^ (ones * '\r'));
        const quint64 ampersands = zeros(word ^ (ones * '&'));
        const quint64 bareAmpersands = ampersands & ((zeros(word ^ (ones * ' ')) >> 8) | (high << 56));
        if (const quint64 stops = (word & high) | controls | bareAmpersands)
            return (p - begin) + std::countr_zero(stops) / 8;
    }
    return p - begin;
}

// The second-pass body of a document in UTF-8, prepared on its bytes: what the text route below
// makes of it, without decoding it. `declarationAt` is where the declared encoding's name is to
// become "UTF-8" (-1 for nowhere), counted from the start of `body`. False when the bytes are not valid
// UTF-8. `readsAlike` tells whether the result differs from `body` at most in the letter case of
// the declared encoding's name. Without `out`, only that is found out, and the scan ends at the
// first other change.
bool preparedUtf8(const QByteArray& body, qsizetype declarationAt, QByteArray* out, bool* readsAlike) {
    constexpr qsizetype declarationLength = 5; // "utf-8" in any case
    const auto* begin = reinterpret_cast<const unsigned char*>(body.constData());
    const auto* end = begin + body.size();
    const auto* p = begin;
    const unsigned char* declaration = declarationAt < 0 ? nullptr : begin + declarationAt;
    // The bytes from `copied` to `p` go out as they are; nothing is copied until something changes.
    const unsigned char* copied = p;
    QByteArray result;
    bool changed = false;
    bool changedMore = false; // than the declared name
    auto flush = [&](const unsigned char* upTo) {
        if (!out) {
            changed = true;
            return;
        }
        if (!changed) {
            changed = true;
            result.reserve(body.size() + 16);
        }
        result.append(reinterpret_cast<const char*>(copied), upTo - copied);
    };
    while (p < end) {
        // Past the bytes that need nothing, up to the declaration's name.
        p += cleanPrefix(p, declaration && declaration >= p ? declaration : end);
        if (p >= end)
            break;
        const unsigned char byte = *p;
        if (p == declaration) {
            if (std::memcmp(p, "UTF-8", declarationLength) != 0) {
                flush(p);
                result.append("UTF-8");
                copied = p + declarationLength;
            }
            p += declarationLength;
            continue;
        }
        if (byte >= 0x20 && byte < 0x80 && byte != '&') {
            ++p;
            continue;
        }
        if (byte < 0x20) {
            if (byte != '\t' && byte != '\n' && byte != '\r') {
                flush(p); // a character XML forbids goes
                changedMore = true;
                if (!out)
                    break;
                copied = ++p;
                continue;
            }
            ++p;
            continue;
        }
        if (byte == '&') {
            if (p + 1 < end && p[1] == ' ') {
                flush(p);
                changedMore = true;
                if (!out)
                    break;
                result.append("&amp;");
                copied = ++p;
                continue;
            }
            ++p;
            continue;
        }
        const int length = utf8SequenceLength(p, end);
        if (length == 0)
            return false;
        // U+FFFE and U+FFFF are no XML characters.
        if (length == 3 && p[0] == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) {
            flush(p);
            changedMore = true;
            if (!out)
                break;
            copied = p + 3;
        }
        p += length;
    }
    *readsAlike = !changedMore;
    if (!out)
        return true;
    if (!changed) {
        *out = body;
        return true;
    }
    flush(end);
    *out = std::move(result);
    return true;
}

} // namespace

namespace {

// What the second pass starts from: the body without a byte-order mark, the encoding it names
// (UTF-8 after a byte-order mark), and for a body taken for UTF-8 at first, the text the
// platform's decoder would see (without one more byte-order mark, which it skips) and where in it
// the declaration names UTF-8 (its first mention before the declaration's end, ignoring case).
struct SecondPassStart {
    QByteArray body;
    bool byteOrderMark = false;
    QByteArray declared;
    bool utf8 = false;
    QByteArray utf8Text;
    qsizetype declarationAt = -1;

    explicit SecondPassStart(const QByteArray& input) : body(input) {
        if (body.startsWith("\xEF\xBB\xBF")) {
            body.remove(0, 3);
            byteOrderMark = true;
        }
        declared = byteOrderMark ? QByteArray("utf-8") : declaredEncoding(body);
        utf8 = declared.isEmpty() || declared == "utf-8";
        if (!utf8)
            return;
        utf8Text = body;
        if (byteOrderMark && utf8Text.startsWith("\xEF\xBB\xBF"))
            utf8Text.remove(0, 3);
        if (!declared.isEmpty() && utf8Text.startsWith("<?xml")) {
            const qsizetype close = utf8Text.indexOf("?>");
            const qsizetype limit = close < 0 ? utf8Text.size() : close;
            for (qsizetype i = 0; i < limit && i + 5 <= utf8Text.size(); ++i) {
                if ((utf8Text[i] | 0x20) == 'u' && qstrnicmp(utf8Text.constData() + i, "utf-8", 5) == 0) {
                    declarationAt = i;
                    break;
                }
            }
        }
    }
};

} // namespace

bool BRFeedDocumentReader::secondPassReadsAlike(const QByteArray& body) {
    // A byte-order mark makes the second body shorter, which the fetch reports.
    if (body.startsWith("\xEF\xBB\xBF"))
        return false;
    const SecondPassStart start(body);
    bool readsAlike = false;
    return start.utf8 && preparedUtf8(start.utf8Text, start.declarationAt, nullptr, &readsAlike) &&
           readsAlike;
}

QByteArray BRFeedDocumentReader::secondPassBody(const QByteArray& input, bool* readsAlike) {
    if (readsAlike)
        *readsAlike = false;
    const SecondPassStart start(input);
    const QByteArray& body = start.body;
    const QByteArray& declared = start.declared;
    // The document keeps its own encoding when its bytes are valid in it: the one it declares, or
    // UTF-8 (the default, and what a byte-order mark names), the common case, prepared on the
    // bytes. Only a body that is not valid in it is taken for the Windows-1251 text it most often
    // is.
    if (start.utf8) {
        QByteArray prepared;
        bool same = false;
        if (preparedUtf8(start.utf8Text, start.declarationAt, &prepared, &same)) {
            if (readsAlike)
                *readsAlike = same && !start.byteOrderMark;
            return prepared;
        }
    }
    QString text;
    bool decoded = false;
    if (declared != "windows-1251") {
        QStringDecoder decoder(declared.isEmpty() ? "UTF-8" : declared.constData(),
                               QStringDecoder::Flag::Stateless);
        if (decoder.isValid()) {
            text = decoder.decode(body);
            decoded = !decoder.hasError();
        }
    }
    if (!decoded) {
        QStringDecoder decoder("windows-1251");
        text = decoder.decode(body);
    }
    // The declaration now names the encoding of the text handed on.
    if (!declared.isEmpty()) {
        const qsizetype close = text.indexOf(QLatin1String("?>"));
        const qsizetype at = text.indexOf(QString::fromLatin1(declared), 0, Qt::CaseInsensitive);
        if (text.startsWith(QLatin1String("<?xml")) && at >= 0 && (close < 0 || at < close))
            text.replace(at, declared.size(), QStringLiteral("UTF-8"));
    }
    // Every character XML forbids goes, so that one stray byte does not lose what follows it; a
    // bare "& " becomes the ampersand it stands for.
    QString clean;
    clean.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            clean += c;
            clean += text[++i];
            continue;
        }
        if (!isXmlCharacter(c.unicode()))
            continue;
        if (c == u'&' && i + 1 < text.size() && text[i + 1] == u' ') {
            clean += QLatin1String("&amp;");
            continue;
        }
        clean += c;
    }
    return clean.toUtf8();
}

BRFeedDocumentReader::PassesResult BRFeedDocumentReader::readPasses(const QByteArray& body) {
    PassesResult result;
    QByteArray prepared;
    const bool startsClean = collectedNothing();
    for (int pass = 1; pass <= 2; ++pass) {
        resetElementState();
        const QByteArray& input = pass == 1 ? body : prepared;
        result.lastBodyLength = input.size();
        result.error = read(input);
        if (m_resultIsHTML) {
            result.resultIsHTML = true;
            break;
        }
        if (m_isCancelled && m_isCancelled()) {
            result.cancelled = true;
            break;
        }
        const bool invalidCharacter =
            result.error.domain() == kXMLParserErrorDomain && result.error.code() == kInvalidCharacterCode;
        if (pass == 2 || (!m_episodes.isEmpty() && !invalidCharacter))
            break;
        if (startsClean && secondPassReadsAlike(body))
            break;
        forgetCollectedState();
        prepared = secondPassBody(body);
    }
    giveCollectedToFeed();
    return result;
}

bool BRFeedDocumentReader::collectedNothing() const {
    return !m_feed && m_episodes.isEmpty() && m_categories.isEmpty() && m_contentHashString.isEmpty() &&
           !m_contentHashCollected && m_alternateFeeds.isEmpty() && !m_resultIsHTML && !d->category &&
           !d->categoryOpen && !d->episode && d->chapters.isEmpty() && !d->chaptersOpen &&
           d->xhtmlBody.isEmpty() && !d->xhtmlOpen && !d->notesPending && d->context == BeforeRoot &&
           d->format == UnknownFormat;
}

void BRFeedDocumentReader::giveCollectedToFeed() {
    if (!m_feed)
        return;
    m_feed->setCategories(m_categories);
    m_feed->setEpisodes(m_episodes);
}

void BRFeedDocumentReader::finishValues() {
    if (!m_feed)
        return;
    BRFeed& feed = *m_feed;
    if (feed.title().isEmpty())
        feed.setTitle(ls(QStringLiteral("Untitled")));
    const QString subtitle = feed.subtitle();
    if (!subtitle.isEmpty() && subtitle.size() < feed.title().size() && feed.title().endsWith(subtitle)) {
        QString title = feed.title();
        title.remove(subtitle);
        auto keep = [](QChar c) { return c.isLetterOrNumber() || c.isMark(); };
        qsizetype b = 0, e = title.size();
        while (b < e && !keep(title[b]))
            ++b;
        while (e > b && !keep(title[e - 1]))
            --e;
        title = title.mid(b, e - b);
        feed.setTitle(title == feed.owner() ? subtitle : title);
    }
    if (feed.summary().isEmpty())
        feed.setSummary(stripped(feed.textDescription()));
    for (const BREpisodePtr& episode : feed.episodes()) {
        if (episode->guid().isEmpty())
            episode->synthesizeGuid();
        if (episode->title().isEmpty())
            episode->setTitle(ls(QStringLiteral("Untitled")));
        if (episode->subtitle().isEmpty())
            episode->setSubtitle(ellipsized(stripped(episode->textDescription()), 140));
        if (!episode->pubDate().isValid())
            episode->setPubDate(QDateTime::currentDateTimeUtc());
    }
}

BRFeedPtr BRFeedDocumentReader::readDocument(const QByteArray& body, const Url& url, Error* error) {
    BRFeedDocumentReader reader;
    reader.setURL(url);
    const PassesResult result = reader.readPasses(body);
    if (reader.feed()) {
        reader.finishValues();
        if (reader.hasContentHashString())
            reader.feed()->setContentHash(MD5Hash(reader.contentHashString()));
    }
    if (error)
        *error = result.error;
    return reader.feed();
}
