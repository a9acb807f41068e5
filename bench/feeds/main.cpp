// Reads feed files, or feeds it makes itself, into parsed-feed values and, in the same run, makes
// bare expat passes over the same bytes; prints the episode count and the throughput of each. The
// reader should stay within twice the time of the faster bare pass, on small feeds (15 to 50 items,
// 30 to 150 KB, where the cost of each document counts) as on large ones. The feeds made here are
// shaped like what podcast hosts publish: a dozen namespaces, itunes:*, podcast:*, media:* and
// atom:link elements, escaped HTML and CDATA show notes of a few KB (FeedShapes.h); beside them a
// popular show's feed of 400 items of 14 KB and two older, plainer shapes. A well-formed document
// without episodes is read twice by the fetch; the second reading should cost little when nothing
// in it needs preparing (goal: at most 1.2x one reading).
#include "ArbitraryDateParser.h"
#include "BRFeedDocumentReader.h"
#include "FeedShapes.h"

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

// The best of as many runs as fit in about a quarter of a second (at least seven): a small feed
// reads in a fraction of a millisecond.
template <typename Pass> double bestSeconds(Pass pass) {
    double best = 1e30, spent = 0;
    for (int run = 0; run < 7 || (spent < 0.25 && run < 2000); ++run) {
        const double seconds = pass();
        best = std::min(best, seconds);
        spent += seconds;
    }
    return best;
}

// The reader's time over the faster bare pass.
double measure(const QString& name, const QByteArray& bytes) {
    int episodes = 0;
    // Each kind of pass runs in a row of its own: interleaved, one pass's freeing decides whether
    // the next one's allocations find memory in place or fault in fresh pages.
    const double bestWhole = bestSeconds([&] { return bareExpatSeconds(bytes, false, false); });
    const double bestSliced = bestSeconds([&] { return bareExpatSeconds(bytes, false, true); });
    const double bestHandlers =
        bestSeconds([&] { return bareExpatSeconds(bytes, true, bestSliced < bestWhole); });
    const double bestReader = bestSeconds([&] { return readerSeconds(bytes, &episodes); });
    const double bestBare = std::min(bestWhole, bestSliced);
    const double megabytes = bytes.size() / 1e6;
    std::printf("%s: %.3f MB, %d episodes\n"
                "  reader                              %7.1f MB/s  (%.2fx the time of the faster bare pass)\n"
                "  bare expat pass, body in one call   %7.1f MB/s\n"
                "  bare expat pass, in 256 KB slices   %7.1f MB/s\n"
                "  expat with empty handlers           %7.1f MB/s  (reader takes %.2fx its time)\n",
                qPrintable(name), megabytes, episodes, megabytes / bestReader, bestReader / bestBare,
                megabytes / bestWhole, megabytes / bestSliced, megabytes / bestHandlers,
                bestReader / bestHandlers);
    return bestReader / bestBare;
}

// A document without episodes, read as the fetch reads it, against one reading of it.
void measureWithoutEpisodes(const QString& name, const QByteArray& bytes) {
    const double once = bestSeconds([&] {
        QElapsedTimer timer;
        timer.start();
        BRFeedDocumentReader reader;
        reader.setURL(Url(QStringLiteral("http://example.com/feed.xml")));
        reader.read(bytes);
        return timer.nsecsElapsed() / 1e9;
    });
    int episodes = 0;
    const double fetch = bestSeconds([&] { return readerSeconds(bytes, &episodes); });
    std::printf("%s: %.3f MB, %d episodes\n"
                "  read as the fetch reads it          %7.1f MB/s  (%.2fx one reading; goal at most 1.2x)\n"
                "  one reading                         %7.1f MB/s\n",
                qPrintable(name), bytes.size() / 1e6, episodes, bytes.size() / 1e6 / fetch, fetch / once,
                bytes.size() / 1e6 / once);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ArbitraryDateParser::sharedInstance();
    const QStringList files = app.arguments().mid(1);
    if (files.isEmpty()) {
        // Small feeds as hosts publish them, where the cost of each document counts, then large ones.
        struct Shape {
            int items, notesBytes;
            std::uint32_t seed;
        } small[] = {{15, 300, 9}, {15, 1500, 1}, {20, 1800, 2}, {30, 1200, 3}, {40, 400, 4}, {50, 200, 5}};
        double worstSmall = 0;
        for (const Shape& shape : small)
            worstSmall =
                std::max(worstSmall, measure(QStringLiteral("small real-shaped feed, %1 items (seed %2)")
                                                 .arg(shape.items)
                                                 .arg(shape.seed),
                                             realShapedFeed(shape.items, shape.notesBytes, shape.seed)));
        double worstLarge = 0;
        worstLarge = std::max(worstLarge, measure(QStringLiteral("large real-shaped feed, 300 items"),
                                                  realShapedFeed(300, 2500, 7)));
        worstLarge = std::max(worstLarge, measure(QStringLiteral("large real-shaped feed, 2000 items"),
                                                  realShapedFeed(2000, 2000, 8)));
        worstLarge = std::max(worstLarge, measure(QStringLiteral("generated 400 items shaped like a popular "
                                                                 "show's feed (above 150 MB/s)"),
                                                  popularShowFeed(400)));
        worstLarge = std::max(worstLarge, measure(QStringLiteral("generated 5000 items with escaped notes "
                                                                 "(above 150 MB/s)"),
                                                  realisticFeed(5000)));
        measure(QStringLiteral("generated 5000 items, plain"), generatedFeed(5000));
        measureWithoutEpisodes(QStringLiteral("Atom document of 20 entries without enclosures"),
                               atomWithoutEnclosures(20, 100000));
        measureWithoutEpisodes(QStringLiteral("Atom document of 15 entries without enclosures, small"),
                               atomWithoutEnclosures(15, 1500));
        std::printf(
            "real-shaped feeds: the reader takes at most %.2fx a bare pass on the small ones, %.2fx on "
            "the large ones (goal: within 2.0x)\n",
            worstSmall, worstLarge);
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
