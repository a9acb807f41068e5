/*
 * Checks how chapters, pictures and durations get from a source to their users. The model tests
 * work on hand-built values, the parser tests load chapter documents, a local file and an HTTP
 * stream, and the last one goes through the source that feeds the player. Loading is asynchronous,
 * so load() waits for the callback before a test looks at the parser's asset; the cases that must
 * answer at once call the parser directly. Tests that write picture files first set up a TempHome.
 */
#include "BRMetadataParser.h"
#include "BRMetadataPlaybackSource.h"
#include "BRMetadataReading.h"
#include "BRPSCReader.h"
#include "LoopbackHttpServer.h"
#include "MetadataFixtures.h"
#include "TempHome.h"

#include "Wait.h"
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// A negative endMs leaves the end at its default, which the tests below treat as open; 0 would be
// a real end.
BRMetadataChapter chapterAt(qint64 ms, const QString& title = {}, qint64 endMs = -1) {
    BRMetadataChapter c;
    c.start = MediaTime::milliseconds(ms);
    if (endMs >= 0)
        c.end = MediaTime::milliseconds(endMs);
    c.title = title;
    return c;
}

struct Load {
    bool done = false;
    bool success = false;
    Error error;
};

// Waits for the parser's callback, which writes into a local by reference. The caller's shared
// pointer stays alive during the wait even when it is a temporary, since a temporary lasts until
// the end of the full expression.
Load load(const std::shared_ptr<BRMetadataParser>& parser) {
    Load result;
    parser->loadAsynchronously([&result](bool success, const Error& error) {
        result = Load{true, success, error};
    });
    EXPECT_TRUE(waitUntil([&] { return result.done; }));
    return result;
}

} // namespace

TEST(MetadataModel, DurationWithTrackDuration) {
    struct Case {
        qint64 startMs;
        MediaTime end;
        double track;
        double expected;
    };
    // Starts are in milliseconds, track lengths in seconds. An open end runs to the end of the
    // track: 100 - 30 = 70, while 20 - 30 is negative and is cut to 0. A given end ignores the
    // track, so 45 - 30 = 15 even when the track length is 0.
    for (const Case& c :
         {Case{30000, MediaTime::openEnd(), 100, 70}, Case{30000, MediaTime::openEnd(), 20, 0},
          Case{30000, MediaTime::milliseconds(45000), 100, 15},
          Case{30000, MediaTime::milliseconds(45000), 0, 15}}) {
        BRMetadataItem item;
        item.start = MediaTime::milliseconds(c.startMs);
        item.end = c.end;
        EXPECT_DOUBLE_EQ(item.durationWithTrackDuration(c.track), c.expected);
    }
}

TEST(MetadataModel, EqualStartsKeepTheirOrder) {
    QList<BRMetadataChapter> chapters{chapterAt(5000, QStringLiteral("b")), chapterAt(0, QStringLiteral("a")),
                                      chapterAt(5000, QStringLiteral("c"))};
    // Only the start counts in compare(), so "b" and "c" tie despite their titles. The sort has to
    // be stable to keep "b" ahead of "c".
    EXPECT_EQ(chapters[0].compare(chapters[2]), 0);
    sortByStart(chapters);
    EXPECT_EQ(chapters[0].title, QStringLiteral("a"));
    EXPECT_EQ(chapters[1].title, QStringLiteral("b"));
    EXPECT_EQ(chapters[2].title, QStringLiteral("c"));
}

TEST(MetadataModel, ScalingKeepsProportionsAndDrawsOnWhite) {
    // The limit applies to the longer side, whichever it is: 600 x 300 becomes 100 x 50 and 300 x
    // 600 becomes 50 x 100.
    EXPECT_EQ(BRMetadataImage::scaledImage(QImage(600, 300, QImage::Format_RGB32), 100).size(),
              QSize(100, 50));
    EXPECT_EQ(BRMetadataImage::scaledImage(QImage(300, 600, QImage::Format_RGB32), 100).size(),
              QSize(50, 100));
    QImage clear(40, 20, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const QImage scaled = BRMetadataImage::scaledImage(clear, 10);
    // 40 x 20 limited to 10 gives 10 x 5, so (2, 2) lies well inside the picture. A transparent
    // source must come out white there.
    EXPECT_EQ(scaled.pixelColor(2, 2), QColor(Qt::white));
}

TEST(MetadataModel, PictureLoadingAndItsCacheFile) {
    TempHome home;
    auto first = std::make_shared<BRMetadataImage>();
    first->data = pngPicture(Qt::red, 60, 30);
    EXPECT_TRUE(first->previewItemURL().isEmpty());
    QImage delivered;
    // 60 x 30 scaled to a width of 20 is 20 x 10. Loading is also what writes the cache file,
    // which is why the preview address was still empty before.
    EXPECT_TRUE(first->loadPlatformImageScaleToWidth(20, [&](const QImage& image) { delivered = image; }));
    EXPECT_EQ(delivered.size(), QSize(20, 10)); // delivered before the call returned
    ASSERT_FALSE(first->previewItemURL().isEmpty());
    EXPECT_TRUE(QFile::exists(first->previewItemURL().toLocalFile()));
    // The file name is the MD5 of the picture's bytes, so equal pictures share one file whichever
    // object loads them.
    EXPECT_TRUE(first->previewItemURL().toLocalFile().endsWith(
        QStringLiteral("/BRMetadata/") +
        QString::fromLatin1(QCryptographicHash::hash(first->data, QCryptographicHash::Md5).toHex()) +
        QStringLiteral(".jpg")));

    auto same = std::make_shared<BRMetadataImage>();
    same->data = first->data;
    same->loadPlatformImage([](const QImage&) {});
    EXPECT_EQ(same->previewItemURL(), first->previewItemURL());

    auto empty = std::make_shared<BRMetadataImage>();
    bool called = false;
    // Without data the call returns false but still runs the completion, with a null image, so a
    // caller waiting for it is not left hanging.
    EXPECT_FALSE(empty->loadPlatformImage([&](const QImage& image) { called = image.isNull(); }));
    EXPECT_TRUE(called);
#ifdef QT_NO_DEBUG
    const Url cached = first->previewItemURL();
    // The check for a missing completion is an assertion, which exists only in debug builds. A
    // release build has to return false and leave the cached address alone, whereas the debug
    // branch expects the process to die.
    EXPECT_FALSE(first->loadPlatformImage(nullptr)); // nothing is loaded without a completion
    EXPECT_EQ(first->previewItemURL(), cached);
#else
    EXPECT_DEATH(first->loadPlatformImage(nullptr), "needs a completion");
#endif
    EXPECT_EQ(empty->previewItemTitle(), QStringLiteral("Chapter Image"));
}

TEST(MetadataFacade, AddressInATitleBecomesTheLink) {
    struct Case {
        QString title;
        QString expectedTitle;
        QString expectedLink;
    };
    // A single web address is moved to the link, and the dash after it is dropped from the title.
    // With two addresses the choice would be ambiguous, so the title stays whole, as it does for a
    // file address or plain text.
    const QList<Case> cases{
        {QStringLiteral("https://example.org/intro \u2013 Intro"), QStringLiteral("Intro"),
         QStringLiteral("https://example.org/intro")},
        {QStringLiteral("See https://a.example/ and https://b.example/"),
         QStringLiteral("See https://a.example/ and https://b.example/"),
         {}},
        {QStringLiteral("file:///etc/passwd"), QStringLiteral("file:///etc/passwd"), {}},
        {QStringLiteral("Plain"), QStringLiteral("Plain"), {}},
    };
    for (const Case& c : cases) {
        QList<BRMetadataChapter> chapters{chapterAt(0, c.title)};
        BRMetadataReading::postFlightChapters(chapters);
        EXPECT_EQ(chapters[0].title, c.expectedTitle) << c.title.toStdString();
        EXPECT_EQ(chapters[0].link.string(), c.expectedLink) << c.title.toStdString();
    }
}

TEST(MetadataFacade, UntitledChaptersAreNamedByTheirStartAndOpenEndsClose) {
    QList<BRMetadataChapter> chapters{chapterAt(0, QStringLiteral("A"), 10000), chapterAt(75000),
                                      chapterAt(3725000)};
    BRMetadataReading::postFlightChapters(chapters);
    // 75 s is 01:15. Hours appear only when needed: 3725 s is 1 h, 2 min and 5 s, so 01:02:05.
    EXPECT_EQ(chapters[1].title, QStringLiteral("01:15"));
    EXPECT_EQ(chapters[2].title, QStringLiteral("01:02:05"));
    EXPECT_EQ(chapters[0].end, MediaTime::milliseconds(10000)); // an end that was given stays
    // An open end is closed with the start of the next chapter. The last chapter has no successor
    // and stays open, and an infinite time does not count as valid.
    EXPECT_EQ(chapters[1].end, MediaTime::milliseconds(3725000));
    EXPECT_TRUE(chapters[2].end.isPositiveInfinity());
    EXPECT_FALSE(chapters[2].end.isValid());
}

TEST(MetadataFacade, ChapterDocumentStartsEndsAndNames) {
    const QByteArray document = R"(<?xml version="1.0"?>
<rss xmlns:psc="http://podlove.org/simple-chapters"><channel><item>
<psc:chapters version="1.2">
  <psc:chapter start="0" title="Zero" href="https://example.org/0" image="https://example.org/0.png"/>
  <psc:chapter start="01:00" title="One"/>
  <PSC:CHAPTER start="00:02:05" title="Two"/>
  <other:chapter start="00:03:00" title="Not read"/>
  <psc:chapter title="No start"/>
</psc:chapters></item></channel></rss>)";
    // Five elements give three chapters: tag names match in any letter case, a different prefix is
    // ignored, and an element without a start is skipped. The PSC and other prefixes are not
    // declared in the document, and it still has to load.
    auto parser = BRMetadataParser::withPSCData(document);
    const Load result = load(parser);
    ASSERT_TRUE(result.success) << result.error.toString().toStdString();
    const BRMetadataAsset& asset = parser->metadataAsset();
    ASSERT_EQ(asset.chapters.size(), 3);
    EXPECT_EQ(asset.chapters[0].link.string(), QStringLiteral("https://example.org/0"));
    EXPECT_EQ(asset.chapters[2].title, QStringLiteral("Two"));
    // The starts are 0, 60 and 125 s, so the lengths are 60 and 65, and the last runs to the
    // track's end: 200 - 125 = 75.
    const double durations[] = {60, 65, 75};
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(asset.chapters[i].durationWithTrackDuration(200), durations[i]);
    ASSERT_EQ(asset.images.size(), 1);
    EXPECT_EQ(asset.images[0]->url.string(), QStringLiteral("https://example.org/0.png"));

    // Start texts.
    EXPECT_EQ(BRPSCReader::startMilliseconds(QStringLiteral("01:02:03.500")), 3723500);
    EXPECT_EQ(BRPSCReader::startMilliseconds(QStringLiteral("02:03")), 123000);
    EXPECT_EQ(BRPSCReader::startMilliseconds(QStringLiteral("42")), 42000);
    // Only the first three parts count: 1 h, 2 min and 3 s are 3723 s, and the fourth is dropped.
    EXPECT_EQ(BRPSCReader::startMilliseconds(QStringLiteral("1:2:3:4")), 3723000);
    EXPECT_EQ(BRPSCReader::startMilliseconds(QStringLiteral("12.5")), 12500); // a decimal fraction
    EXPECT_EQ(BRPSCReader::startMilliseconds(QStringLiteral("abc")), 0);
}

TEST(MetadataFacade, BrokenDocumentsAndMissingSourcesFail) {
    // The first chapter is complete and the second is never closed, so the error comes when one
    // chapter could already have been collected.
    auto broken = BRMetadataParser::withPSCData("<psc:chapter start=\"1\"/><psc:chapter start=\"2\">");
    const Load result = load(broken);
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.error.isNull());
    EXPECT_TRUE(broken->metadataAsset().chapters.isEmpty()); // not published

    bool called = false, success = true;
    BRMetadataParser::withNoSource()->loadAsynchronously([&](bool ok, const Error& error) {
        called = true;
        // Stays false only if the load failed and came with a null error, so one flag checks both.
        success = ok || !error.isNull();
    });
    EXPECT_TRUE(called); // at once
    EXPECT_FALSE(success);

    called = false;
    // An address that begins with a blacklisted entry is refused. No event loop runs before the
    // check, so the refusal has to arrive inside the call.
    BRMetadataParser::withAssetURL(Url(BRMetadataParser::URLBlacklist().at(1) + QStringLiteral("x.mp3")))
        ->loadAsynchronously([&](bool ok, const Error&) { called = !ok; });
    EXPECT_TRUE(called);

    // Chapter documents come only over http and https.
    const Load local = load(BRMetadataParser::withPSCURL(Url(QStringLiteral("file:///etc/hostname"))));
    EXPECT_FALSE(local.success);
}

TEST(MetadataFacade, ReadsAFileAndAStreamByRanges) {
    TempHome home;
    QTemporaryDir dir;
    // The first title carries an address and the second is missing, so the results "Opening" and
    // "00:30" show that chapters read from a file get the same finishing as those in the tests
    // above.
    const QByteArray bytes =
        mp3({{0, 0, QStringLiteral("https://example.org/a Opening"), {}, {}, pngPicture()},
             {30000, 0, QString(), {}, {}, {}}},
            QStringLiteral("https://example.org/feed.xml"), QStringLiteral("g"), 400);
    QFile file(dir.filePath(QStringLiteral("episode.MP3")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    auto local = BRMetadataParser::withAssetURL(Url::fromLocalFile(file.fileName()));
    ASSERT_TRUE(load(local).success);
    EXPECT_EQ(local->metadataAsset().chapters.size(), 2);
    EXPECT_EQ(local->metadataAsset().chapters[0].title, QStringLiteral("Opening"));
    EXPECT_EQ(local->metadataAsset().chapters[1].title, QStringLiteral("00:30"));
    // 400 frames of 1152 samples at 44100 Hz are about 10.45 s.
    EXPECT_NEAR(local->metadataAsset().duration.seconds(), 400 * 1152 / 44100.0, 0.3);

    LoopbackHttpServer server;
    // 2 << 20 is 2 MiB of zeros behind the real file, enough to make reading the whole stream
    // differ clearly from reading its tag.
    server.setResponse(QStringLiteral("/e.mp3"),
                       LoopbackHttpServer::Response::ok(bytes + QByteArray(2 << 20, '\0'), "audio/mpeg"));
    auto stream = BRMetadataParser::withAssetURL(server.url(QStringLiteral("/e.mp3")));
    ASSERT_TRUE(load(stream).success);
    EXPECT_EQ(stream->metadataAsset().chapters.size(), 2);
    // Only the tag's bytes were asked for, not the 2 MB behind it.
    for (const auto& request : server.requests())
        EXPECT_TRUE(request.hasHeader(QByteArrayLiteral("Range")));
}

TEST(MetadataFacade, PlayerGetsChaptersAndPictureFiles) {
    TempHome home;
    QTemporaryDir dir;
    // An end of 0 in the fixture stands for no end: the second chapter must reach the player as
    // open, while 60000 ms arrives as 60 s.
    const QByteArray bytes = mp3(
        {{0, 60000, QStringLiteral("One"), {}, QStringLiteral("https://example.org/1"), pngPicture(Qt::red)},
         {60000, 0, QStringLiteral("Two"), {}, {}, pngPicture(Qt::green)}});
    const QString path = dir.filePath(QStringLiteral("e.mp3"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    BRMetadataPlaybackSource source;
    std::optional<PlaybackMetadata> found;
    bool answered = false;
    source.load(Url::fromLocalFile(path), [&](std::optional<PlaybackMetadata> metadata) {
        answered = true;
        found = metadata;
    });
    EXPECT_FALSE(answered); // later, never inside the call
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    // ASSERT, because the optional is dereferenced below and must not be empty there.
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->chapters.size(), 2);
    EXPECT_EQ(found->chapters[0].title, QStringLiteral("One"));
    EXPECT_EQ(found->chapters[0].link.string(), QStringLiteral("https://example.org/1"));
    EXPECT_DOUBLE_EQ(found->chapters[0].end, 60);
    EXPECT_TRUE(found->chapters[1].isOpenEnded());
    ASSERT_EQ(found->artworks.size(), 2);
    EXPECT_DOUBLE_EQ(found->artworks[1].start, 60);
    // Decoding the picture from its address shows that it was written to disk as a readable file,
    // not only kept in memory.
    EXPECT_FALSE(QImage(found->artworks[0].previewItemURL.toLocalFile()).isNull());

    answered = false;
    // found still holds the first result, so the final check passes only if this callback really
    // delivers an empty optional.
    source.load(Url::fromLocalFile(dir.filePath(QStringLiteral("missing.mp3"))),
                [&](std::optional<PlaybackMetadata> metadata) {
                    answered = true;
                    found = metadata;
                });
    ASSERT_TRUE(waitUntil([&] { return answered; }));
    EXPECT_FALSE(found.has_value());
}
