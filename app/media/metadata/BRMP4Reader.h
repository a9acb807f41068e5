#pragma once

#include "BRByteSource.h"
#include "BRMetadataModel.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

// MP4 and QuickTime files: the iTunes tag atoms and the chapter tracks (text tracks with titles
// and links, picture tracks with chapter artwork) that the sound track names as its chapters.
namespace BRMP4Reader {

constexpr qint64 kMaximumMovieBytes = 64 * 1024 * 1024;
constexpr int kMaximumDepth = 16;
constexpr int kMaximumBoxes = 200000;
constexpr int kMaximumTopLevelBoxes = 4096;
constexpr int kMaximumChapterSamples = 4096;
constexpr qint64 kMaximumTextSampleBytes = 64 * 1024;
constexpr qint64 kMaximumPictureBytes = 16 * 1024 * 1024;

// One item of a chapter track: a title (its text and, for a link, HREF) or a picture (where its
// bytes lie in the file).
struct ChapterItem {
    enum Kind { Title, Artwork };
    Kind kind = Title;
    MediaTime time;
    MediaTime duration;
    QString text;
    std::optional<QString> href;
    qint64 offset = 0;
    qint64 size = 0;
    QString mimeType;
};

struct Contents {
    QList<BRMetadataTagItem> itunesItems;
    bool hasITunesMetadata = false;
    bool hasQuickTimeMetadata = false;
    bool hasChapterLocale = false; // chapter tracks are there
    QList<ChapterItem> chapterItems;
    MediaTime duration; // of the movie header
};

// Whether the first bytes look like an MP4/QuickTime file (a known first box).
bool looksLikeMP4(QByteArrayView head);
// Reads the boxes of the file; nothing when it is no MP4 file at all.
std::optional<Contents> read(const std::shared_ptr<BRByteSource>& source);
// Reads the movie box alone (tests and fuzzing): its tags and chapter items; sample bytes are
// read from the source.
std::optional<Contents> readMovie(QByteArrayView moov, const std::shared_ptr<BRByteSource>& source);

// Fills the tags, the raw items, and the chapters and pictures of the chapter tracks.
void fill(const Contents& contents, BRMetadataAsset& asset, const std::shared_ptr<BRByteSource>& source);
// The chapter rule: items grouped by their whole second, titles and links merged, untitled
// chapters shorter than a second dropped.
void chaptersFromItems(const QList<ChapterItem>& items, const std::shared_ptr<BRByteSource>& source,
                       QList<BRMetadataChapter>& chapters, QList<BRMetadataImagePtr>& images);

} // namespace BRMP4Reader
