/*
 * Builds media files in memory, reads them back into a BRMetadataAsset and compares its fields
 * with what was put in. Most ID3 and MP4 cases go through readBytes(), which also checks the
 * outcome of the read; a few call the static frame parsers of BRID3Reader directly with a bare
 * payload. The container tests write real files into a temporary directory, because duration,
 * video and picture size are read by path or URL. Damaged input is covered beside the good: what
 * is whole must be kept, and the rest must neither add data nor crash.
 */
#include "BRByteSource.h"
#include "BRContainerFacts.h"
#include "BRID3Reader.h"
#include "BRMP4Reader.h"
#include "BRMetadataParser.h"
#include "BRMetadataReading.h"
#include "MetadataFixtures.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace fixtures;

namespace {

// A wrong outcome is reported with EXPECT, so the test runs on and the asset is returned as it
// stands. Callers that index into its lists therefore check the sizes first with ASSERT. Each call
// starts with a fresh asset, so nothing carries over from an earlier read.
BRMetadataAsset readBytes(const QByteArray& bytes,
                          BRMetadataReading::Outcome expected = BRMetadataReading::Outcome::Read) {
    BRMetadataAsset asset;
    EXPECT_EQ(BRMetadataReading::readTags(std::make_shared<BRMemoryByteSource>(bytes), asset), expected);
    return asset;
}

// The file is closed when the function returns, so its bytes are written out before the path is
// used. The directory is removed with its QTemporaryDir, which must outlive each use of the path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    return path;
}

} // namespace

// One chapter with all of its nested frames filled. The title holds an HTML entity to show where
// decoding happens: the chapter's title comes out decoded, while the picture's label keeps the raw
// text. The picture also takes over the chapter's start and end.
TEST(ID3Reader, ChapterFrameWithTitleLabelLinkAndPicture) {
    const QByteArray picture = pngPicture();
    const QByteArray bytes =
        mp3({{1000, 61000, QStringLiteral("Intro &amp; welcome"), QStringLiteral("The start"),
              QStringLiteral("https://example.org/intro"), picture}});
    const BRMetadataAsset asset = readBytes(bytes);
    EXPECT_EQ(asset.title, QStringLiteral("Episode One"));
    EXPECT_EQ(asset.artist, QStringLiteral("The Author"));
    EXPECT_EQ(asset.album, QStringLiteral("The Podcast"));
    EXPECT_EQ(asset.feedURL.string(), QStringLiteral("https://example.org/feed.xml"));
    EXPECT_EQ(asset.episodeGuid, QStringLiteral("episode-1"));
    EXPECT_EQ(asset.pubDate, QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::UTC));
    ASSERT_EQ(asset.chapters.size(), 1);
    const BRMetadataChapter& chapter = asset.chapters[0];
    // The fixture wrote "&amp;" into the frame, so this passes only if the entity is decoded on
    // reading.
    EXPECT_EQ(chapter.title, QStringLiteral("Intro & welcome"));
    EXPECT_EQ(chapter.label, QStringLiteral("The start"));
    EXPECT_EQ(chapter.link.string(), QStringLiteral("https://example.org/intro"));
    EXPECT_EQ(chapter.start, MediaTime::make(1000, 1000));
    EXPECT_EQ(chapter.end, MediaTime::make(61000, 1000));
    ASSERT_EQ(asset.images.size(), 1);
    EXPECT_EQ(asset.images[0]->data, picture);
    EXPECT_EQ(asset.images[0]->mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(asset.images[0]->label, QStringLiteral("Intro &amp; welcome")); // the title as read
    EXPECT_EQ(asset.images[0]->start, chapter.start);
    EXPECT_EQ(asset.images[0]->end, chapter.end);
}

// The later chapter is written first, and both have an end of 0, so only the start times can give
// the order. The {} fields are null strings, which leave the label and link frames out.
TEST(ID3Reader, ChaptersComeSortedByStart) {
    const BRMetadataAsset asset = readBytes(
        mp3({{60000, 0, QStringLiteral("B"), {}, {}, {}}, {0, 0, QStringLiteral("A"), {}, {}, {}}}));
    ASSERT_EQ(asset.chapters.size(), 2);
    EXPECT_EQ(asset.chapters[0].title, QStringLiteral("A"));
    EXPECT_EQ(asset.chapters[1].title, QStringLiteral("B"));
}

TEST(ID3Reader, UserLinkAndPictureInUtf16WithEmptyDescriptions) {
    QString description;
    // Encoding 1, a byte order mark and a two-byte terminator make an empty description; the URL
    // after it is in single bytes whatever the encoding says. The length 5 is given because the
    // literal holds zero bytes.
    const QByteArray wxxx = QByteArray("\x01\xFF\xFE\x00\x00", 5) + "https://example.org/x";
    EXPECT_EQ(BRID3Reader::userLinkFrame(wxxx, &description), QStringLiteral("https://example.org/x"));
    EXPECT_TRUE(description.isEmpty());

    // The picture holds a pair of zeros itself, so the search for the description's end must stop
    // at the first pair, not at a later one. The length 17 takes in the literal's own closing
    // zero, which must come back too.
    const QByteArray picture("\x89PNG-bytes\x00\x00tail", 17);
    // Encoding 1, MIME, type, then an empty description: its two-byte terminator.
    const QByteArray apic = QByteArray(1, '\1') + "image/png" + '\0' + '\x03' + QByteArray(2, '\0') + picture;
    const std::optional<BRMetadataImagePtr> image = BRID3Reader::pictureFrame(apic);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ((*image)->data, picture);
    EXPECT_EQ((*image)->mimeType, QStringLiteral("image/png"));
}

// The first three lines put the same word through three encodings, where its last letter is E9, C3
// A9 and E9 00 in turn. The fourth is big-endian UTF-16 without a byte order mark, and its two
// closing zeros must not end up in the text.
TEST(ID3Reader, TextEncodingsAndTheirTerminators) {
    EXPECT_EQ(BRID3Reader::textFrame(latin1Text(QStringLiteral("caf\u00e9"))), QStringLiteral("caf\u00e9"));
    EXPECT_EQ(BRID3Reader::textFrame(utf8Text(QStringLiteral("caf\u00e9"))), QStringLiteral("caf\u00e9"));
    EXPECT_EQ(BRID3Reader::textFrame(utf16Text(QStringLiteral("caf\u00e9"))), QStringLiteral("caf\u00e9"));
    EXPECT_EQ(BRID3Reader::textFrame(QByteArray("\x02\x00h\x00i\x00\x00", 7)), QStringLiteral("hi"));
    // Text that is no valid UTF-8 gives no text.
    EXPECT_FALSE(BRID3Reader::textFrame(QByteArray("\x03\xC3\x28", 3)).has_value());
    // An unknown encoding byte reads as ISO-8859-1.
    EXPECT_EQ(BRID3Reader::textFrame(QByteArray("\x09"
                                                "abc",
                                                4)),
              QStringLiteral("abc"));
}

// Both the value and the length count: a last byte of 1 or a payload of three zeros leaves the
// flag off. readBytes() expects Read in all three cases, so a tag with nothing but this frame
// counts as read even when the flag stays false.
TEST(ID3Reader, PodcastFlagIsSetOnlyByFourZeroBytes) {
    struct Case {
        QByteArray data;
        bool podcast;
    };
    for (const Case& c : {Case{QByteArray(4, '\0'), true}, Case{QByteArray("\0\0\0\1", 4), false},
                          Case{QByteArray(3, '\0'), false}}) {
        const BRMetadataAsset asset = readBytes(tag(frame("PCST", c.data)));
        EXPECT_EQ(asset.podcast, c.podcast) << c.data.toHex().constData();
    }
}

TEST(ID3Reader, Version22CodesFillTheSameFields) {
    // The version is passed to frame() for each frame and again to tag(), since three-letter ids
    // and three-byte sizes can only be walked when the header says 2.2.
    const QByteArray body = frame("TT2", latin1Text(QStringLiteral("Old Title")), 2) +
                            frame("TP1", latin1Text(QStringLiteral("Old Artist")), 2) +
                            frame("TAL", latin1Text(QStringLiteral("Old Album")), 2) +
                            frame("TDR", latin1Text(QStringLiteral("2019-07-01")), 2) +
                            frame("WFD", QByteArray("\0https://example.org/old.xml\0", 30), 2) +
                            frame("TID", latin1Text(QStringLiteral("old-guid")), 2);
    const BRMetadataAsset asset = readBytes(tag(body, 2));
    EXPECT_EQ(asset.title, QStringLiteral("Old Title"));
    EXPECT_EQ(asset.artist, QStringLiteral("Old Artist"));
    EXPECT_EQ(asset.album, QStringLiteral("Old Album"));
    EXPECT_EQ(asset.pubDate.date(), QDate(2019, 7, 1));
    EXPECT_EQ(asset.feedURL.string(), QStringLiteral("https://example.org/old.xml"));
    EXPECT_EQ(asset.episodeGuid, QStringLiteral("old-guid"));
}

TEST(ID3Reader, Version24TagsWithSynchsafeSizesAndNestedFrames) {
    // Nested sizes written synchsafe (as the standard says for 2.4) overrun when read plain: the
    // synchsafe reading is taken then.
    const QByteArray longTitle(200, 'T'); // 201 bytes with the encoding byte: synchsafe 0x0149
    // The title's size bytes 00 00 01 49 read plain as 329, but the nested frames are only 211 +
    // 31 = 242 bytes in all, so that reading cannot fit. With a title under 127 characters both
    // readings would agree and the choice would go untested.
    const QByteArray nested = frame("TIT2", latin1Text(QString::fromLatin1(longTitle)), 4) +
                              frame("WOAF", "https://example.org/n", 4);
    const QByteArray bytes = tag(frame("TIT2", latin1Text(QStringLiteral("Four")), 4) +
                                     frame("CHAP", chapterPayload("c1", 0, 5000, nested), 4),
                                 4);
    const BRMetadataAsset asset = readBytes(bytes);
    EXPECT_EQ(asset.title, QStringLiteral("Four"));
    ASSERT_EQ(asset.chapters.size(), 1);
    EXPECT_EQ(asset.chapters[0].title, QString::fromLatin1(longTitle));
    EXPECT_EQ(asset.chapters[0].link.string(), QStringLiteral("https://example.org/n"));
}

// Each case damages one place in a chapter frame. If the id or the times are broken, the whole
// chapter goes; if only a nested frame is broken, the chapter stays with the title that came
// before it.
TEST(ID3Reader, MalformedFramesAreRejectedWithoutReadingPastTheirBytes) {
    struct Case {
        const char* name;
        QByteArray chapterPayload;
        int chapters;  // chapters expected
        QString title; // of the first, when there is one
    };
    const QByteArray title = frame("TIT2", latin1Text(QStringLiteral("Kept")));
    // The nine bytes of the third case leave six after the id, where the times and offsets need
    // sixteen. In the size 0 case a good title follows the bad frame and must not replace "Kept".
    // The next one claims 0x7FFFFFFF bytes with two present.
    const QList<Case> cases{
        {"empty element id", chapterPayload("", 0, 1000, title), 0, {}},
        {"element id without end", QByteArray("abcdef"), 0, {}},
        {"too short for the four times", QByteArray("c1\0\0\0\0\0\0\0", 9), 0, {}},
        {"nested frame of size 0",
         chapterPayload("c1", 0, 1000,
                        title + QByteArray("TIT3\0\0\0\0\0\0", 10) +
                            frame("TIT2", latin1Text(QStringLiteral("Later")))),
         1, QStringLiteral("Kept")},
        {"nested size past the end",
         chapterPayload("c1", 0, 1000, title + QByteArray("TIT2\x7F\xFF\xFF\xFF\0\0", 10) + "xx"), 1,
         QStringLiteral("Kept")},
        {"link without terminator",
         chapterPayload("c1", 0, 1000, title + frame("WXXX", QByteArray("\x01\xFF\xFE\x41", 4))), 1,
         QStringLiteral("Kept")},
        {"picture without terminator",
         chapterPayload("c1", 0, 1000, title + frame("APIC", QByteArray("\x00image/png", 10))), 1,
         QStringLiteral("Kept")},
    };
    for (const Case& c : cases) {
        const BRMetadataAsset asset = readBytes(tag(frame("CHAP", c.chapterPayload)));
        // This has to be an ASSERT, because the title check below indexes the first chapter. The
        // read itself must still succeed when no chapter is left.
        ASSERT_EQ(asset.chapters.size(), c.chapters) << c.name;
        EXPECT_TRUE(asset.images.isEmpty()) << c.name;
        if (c.chapters) {
            EXPECT_EQ(asset.chapters[0].title, c.title) << c.name;
        }
    }
    // A feed URL longer than 8096 bytes is refused.
    const BRMetadataAsset longURL =
        readBytes(tag(frame("WFED", "https://example.org/" + QByteArray(9000, 'a'))));
    // The URL is 20 + 9000 = 9020 bytes long. The frame is well formed, so only the length can be
    // the reason for refusing it.
    EXPECT_TRUE(longURL.feedURL.isEmpty());
    // A tag whose declared size runs past the file keeps the frames that are whole.
    QByteArray cut = mp3({{0, 1000, QStringLiteral("A"), {}, {}, {}}});
    // The tag header takes 10 bytes and the title frame 10 + 12, so the title ends at byte 32. The
    // 8 bytes left are less than the next frame's header.
    cut.truncate(40);
    const BRMetadataAsset partial = readBytes(cut);
    EXPECT_EQ(partial.title, QStringLiteral("Episode One"));
    // A top-level frame claiming four gigabytes allocates nothing and ends the frames.
    const BRMetadataAsset huge = readBytes(
        tag(frame("TIT2", latin1Text(QStringLiteral("A"))) + QByteArray("TIT3\xFF\xFF\xFF\xFF\0\0", 10)));
    EXPECT_EQ(huge.title, QStringLiteral("A"));
}

TEST(ID3Reader, UnsynchronisedVersion23Tag) {
    // Every FF in the tag body is followed by an inserted 00.
    QByteArray body = frame("TIT2", QByteArray("\x00\xFF\x00", 3) + "x");
    // The flag byte 0x80 marks the tag as unsynchronised. Its size counts the stored body,
    // inserted zero included, plus ten bytes of padding.
    QByteArray bytes =
        QByteArray("ID3\x03\x00\x80", 6) + synchsafe(quint32(body.size() + 10)) + body + QByteArray(10, '\0');
    // The frame's size field counts the synchronised payload: 3 bytes.
    bytes[10 + 7] = 3;
    const BRMetadataAsset asset = readBytes(bytes);
    EXPECT_EQ(asset.title, QString::fromLatin1("\xFFx"));
}

// The audio track refers to no chapter track, so the fields can come only from the item list. The
// feed URL and guid are in data atoms of type 0, not 1 like the texts, and must be read all the
// same.
TEST(MP4Reader, ITunesTagsFillThePodcastFields) {
    const QByteArray bytes =
        mp4({Track{1, "soun", "mp4a", 44100, {{44100, QByteArray(10, 'a')}}, {}}}, podcastItems());
    const BRMetadataAsset asset = readBytes(bytes);
    EXPECT_EQ(asset.title, QStringLiteral("Movie Episode"));
    EXPECT_EQ(asset.artist, QStringLiteral("Movie Author"));
    EXPECT_EQ(asset.album, QStringLiteral("Movie Podcast"));
    EXPECT_EQ(asset.subtitle, QStringLiteral("A subtitle"));
    EXPECT_EQ(asset.podcastDescription, QStringLiteral("Long notes"));
    EXPECT_EQ(asset.episodeGuid, QStringLiteral("movie-guid-7"));
    EXPECT_EQ(asset.feedURL.string(), QStringLiteral("https://example.org/movie.xml"));
    EXPECT_TRUE(asset.podcast);
    EXPECT_EQ(asset.pubDate.date(), QDate(2024, 2, 1));
    // A file with metadata but no chapter track: read, and no chapters.
    EXPECT_TRUE(asset.chapters.isEmpty());
    EXPECT_TRUE(asset.images.isEmpty());
}

// The audio track points at three chapter tracks: titles, links and pictures. The titles start at
// 0, 60, 125 and 199 seconds; the last lasts 0.4 s and has no text, which leaves three chapters.
// Links and pictures are joined to them by time, although the picture track counts in 600ths of a
// second.
TEST(MP4Reader, QuickTimeChapterTrackWithTitlesLinksAndPictures) {
    const QByteArray red = jpegPicture(Qt::red), green = jpegPicture(Qt::green);
    Track audio{1, "soun", "mp4a", 44100, {{44100 * 200, QByteArray(10, 'a')}}, {2, 3, 4}};
    Track titles{2,
                 "text",
                 "text",
                 1000,
                 {{60000, textSample(QStringLiteral("Opening"))},
                  {65000, textSample(QStringLiteral("  "))}, // untitled, long: stays
                  {74000, textSample(QStringLiteral("Close"))},
                  {400, textSample(QString())}},
                 {}}; // untitled, short: dropped
    // A second text track: the link items of the same chapters.
    Track links{
        3,
        "text",
        "text",
        1000,
        {{60000, textSample(QStringLiteral("Show notes"), QStringLiteral("https://example.org/notes"))},
         {140000, textSample(QString())}},
        {}};
    // Durations are in the track's timescale: 600 * 60 is 60 s, so the second picture starts
    // together with the second chapter and runs on to 200 s.
    Track pictures{4, "vide", "jpeg", 600, {{600 * 60, red}, {600 * 140, green}}, {}};
    pictures.width = 16;
    pictures.height = 16;
    const QByteArray bytes = mp4({audio, titles, links, pictures}, podcastItems());
    const BRMetadataAsset asset = readBytes(bytes);
    ASSERT_EQ(asset.chapters.size(), 3);
    EXPECT_EQ(asset.chapters[0].title, QStringLiteral("Opening"));
    // The text in the link track becomes the link's label and leaves the chapter's title,
    // "Opening", as it was.
    EXPECT_EQ(asset.chapters[0].linkLabel, QStringLiteral("Show notes"));
    EXPECT_EQ(asset.chapters[0].link.string(), QStringLiteral("https://example.org/notes"));
    EXPECT_EQ(MediaTime::compare(asset.chapters[0].end, MediaTime::make(60, 1)), 0);
    EXPECT_TRUE(asset.chapters[1].title.isEmpty());
    EXPECT_EQ(MediaTime::compare(asset.chapters[1].start, MediaTime::make(60, 1)), 0);
    EXPECT_EQ(asset.chapters[2].title, QStringLiteral("Close"));
    EXPECT_EQ(MediaTime::compare(asset.chapters[2].start, MediaTime::make(125, 1)), 0);
    ASSERT_EQ(asset.images.size(), 2);
    EXPECT_EQ(asset.images[0]->item->loadValue(), red);
    EXPECT_EQ(asset.images[1]->item->loadValue(), green);
    EXPECT_TRUE(asset.images[0]->data.isEmpty()); // loaded only when asked for
}

// The titles start at 0, 0.3 and 50 seconds. The first two fall in the same whole second and
// merge: the chapter keeps the start of the first, takes the title of the second and ends where
// the third begins.
TEST(MP4Reader, TitlesWithinOneWholeSecondMakeOneChapter) {
    Track audio{1, "soun", "mp4a", 1000, {{300000, QByteArray(4, 'a')}}, {2}};
    Track titles{2,
                 "text",
                 "text",
                 1000,
                 {{300, textSample(QStringLiteral("First"))},
                  {49700, textSample(QStringLiteral("Same second"))},
                  {50000, textSample(QStringLiteral("Next"))}},
                 {}};
    const BRMetadataAsset asset = readBytes(mp4({audio, titles}, podcastItems()));
    ASSERT_EQ(asset.chapters.size(), 2);
    EXPECT_EQ(asset.chapters[0].start, MediaTime::make(0, 1000));
    EXPECT_EQ(asset.chapters[0].title, QStringLiteral("Same second"));
    EXPECT_EQ(MediaTime::compare(asset.chapters[0].end, MediaTime::make(50, 1)), 0);
    EXPECT_EQ(asset.chapters[1].title, QStringLiteral("Next"));
}

TEST(MP4Reader, HostileBoxesAreBounded) {
    // A moov that claims more bytes than the file has, a box of size 1 with a huge large size,
    // and a chunk table that points past the file: nothing is read past the bytes, nothing crashes.
    QByteArray liar = box("ftyp", "M4A ") + be(0x7FFFFFFF, 4) + QByteArray("moov") + QByteArray(16, '\0');
    // One asset is shared by the three reads below; only their outcomes are checked, not what they
    // leave in it.
    BRMetadataAsset asset;
    EXPECT_EQ(BRMetadataReading::readTags(std::make_shared<BRMemoryByteSource>(liar), asset),
              BRMetadataReading::Outcome::Unreadable);
    // A size field of 1 means that the real size follows the type as 64 bits, here the largest
    // signed value.
    QByteArray large = box("ftyp", "M4A ") + be(1, 4) + QByteArray("moov") + be(~quint64(0) >> 1, 8);
    EXPECT_NE(BRMetadataReading::readTags(std::make_shared<BRMemoryByteSource>(large), asset),
              BRMetadataReading::Outcome::Read);
    // A box that ends at the largest offset there is: the search for the next one stops there.
    QByteArray toTheEnd =
        box("ftyp", "M4A ") + be(1, 4) + QByteArray("free") + be((~quint64(0) >> 1) - 12, 8);
    EXPECT_NE(BRMetadataReading::readTags(std::make_shared<BRMemoryByteSource>(toTheEnd), asset),
              BRMetadataReading::Outcome::Read);
    Track audio{1, "soun", "mp4a", 1000, {{1000, QByteArray(4, 'a')}}, {2}};
    Track titles{2, "text", "text", 1000, {{1000, textSample(QStringLiteral("A"))}}, {}};
    QByteArray file = mp4({audio, titles}, podcastItems());
    // The sample for "A" is two length bytes and one letter, so cutting 3 bytes takes away all of
    // it while the tables still point there. The read must succeed, as the tags lie in the moov
    // before it.
    file.truncate(file.size() - 3); // the text sample is cut
    readBytes(file);
    // Deeply nested boxes stop at the depth bound.
    QByteArray nested = QByteArray();
    // Each turn wraps the box so far in another, adding 8 bytes, so the outermost is 800 bytes
    // long. The sizes all agree; only the depth is extreme.
    for (int i = 0; i < 100; ++i)
        nested = box("udta", nested);
    readBytes(box("ftyp", "M4A ") + box("moov", nested), BRMetadataReading::Outcome::NoKnownTags);
}

// Facts about the container are read from files on disk here. A cover must not turn a sound file
// into video, the length must follow the audio frames or the count in their header, and the
// picture size must be the displayed one.
TEST(ContainerFacts, StillPicturesAreNoVideoAndPixelAspectIsApplied) {
    QTemporaryDir dir;
    // An MP3 whose only picture is a JPEG cover.
    const QByteArray cover = frame("APIC", picturePayload(jpegPicture(), QByteArray(2, '\0'), "image/jpeg"));
    const QString mp3Path =
        writeFile(dir, QStringLiteral("cover.mp3"),
                  tag(frame("TIT2", latin1Text(QStringLiteral("C"))) + cover) + mpegFrames(200));
    BRMetadataAsset audio;
    ASSERT_TRUE(BRMetadataParser::readAssetBlocking(Url::fromLocalFile(mp3Path), audio));
    EXPECT_FALSE(audio.video);
    // 200 frames of 1152 samples at 44100 Hz last about 5.22 s; the tolerance leaves room for a
    // length that is estimated.
    EXPECT_NEAR(audio.duration.seconds(), 200 * 1152 / 44100.0, 0.2);
    // With a Xing header the frame count gives the exact length.
    QByteArray xingFrame = mpegFrames(1);
    // The Xing header lies behind the 4 header bytes and the 32 bytes of side information of a
    // stereo MPEG-1 frame. The flag 1 says that a frame count follows. Twelve bytes replace
    // twelve, so the frame keeps its length of 417.
    xingFrame.replace(4 + 32, 12, QByteArray("Xing") + be(1, 4) + be(1000, 4));
    const QString xingPath =
        writeFile(dir, QStringLiteral("xing.mp3"),
                  tag(frame("TIT2", latin1Text(QStringLiteral("X")))) + xingFrame + mpegFrames(10));
    BRMetadataAsset vbr;
    ASSERT_TRUE(BRMetadataParser::readAssetBlocking(Url::fromLocalFile(xingPath), vbr));
    // The header claims 1000 frames, 1152000 samples or about 26 s, while the file holds only 11.
    // A length worked out from the file's size would fail here.
    EXPECT_EQ(MediaTime::compare(vbr.duration, MediaTime::make(1152000, 44100)), 0);

    Track video{1, "vide", "avc1", 600, {{600, QByteArray(16, 'v')}}, {}};
    video.width = 1440;
    video.height = 1080;
    video.pixelAspectH = 4;
    video.pixelAspectV = 3;
    const QString mp4Path = writeFile(dir, QStringLiteral("video.mp4"), mp4({video}, podcastItems()));
    const BRContainerFacts movie = BRContainerFacts::readFile(mp4Path);
    EXPECT_TRUE(movie.video);
    // Pixels of 4:3 widen the stored 1440 columns to 1440 * 4 / 3 = 1920; the height stays. The
    // sample bytes are only filler, so the size has to come from the boxes.
    EXPECT_EQ(movie.pictureSize, QSizeF(1920, 1080));

    // A text file named mp3 is not opened as anything else.
    const QString playlist =
        writeFile(dir, QStringLiteral("list.mp3"), "#EXTM3U\nhttp://127.0.0.1:1/x.mp3\n");
    EXPECT_FALSE(BRContainerFacts::readFile(playlist).opened);
}

// The fuzz targets start from these files, written with the builders above; they must stay readable.
TEST(MetadataSeedFiles, EachSeedReads) {
    struct Case {
        const char* file;
        int chapters;
    };
    for (const Case& c : {Case{"id3/chapters.mp3", 2}, Case{"id3/v24.mp3", 1}, Case{"id3/v22.mp3", 0},
                          Case{"mp4/chapters.m4a", 2}, Case{"mp4/tags.m4a", 0}}) {
        // BRIMLET_TEST_DATA must be defined by the build as a quoted string, since it is joined to
        // the literal next to it at compile time.
        QFile file(QStringLiteral(BRIMLET_TEST_DATA "/metadata/") + QString::fromLatin1(c.file));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.file;
        const BRMetadataAsset asset = readBytes(file.readAll());
        EXPECT_EQ(asset.chapters.size(), c.chapters) << c.file;
    }
}
