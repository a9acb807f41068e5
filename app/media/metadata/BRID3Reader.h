#pragma once

#include "BRMetadataModel.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <optional>

// The ID3v2 tag (versions 2.2, 2.3 and 2.4) at the start of an MP3 file: its frames, the podcast
// tags read out of them and the chapter frames with their nested title, link and picture frames.
namespace BRID3Reader {

// Bounds that keep a hostile tag from costing much: frames per tag, nested frames per chapter.
constexpr int kMaximumFrames = 8192;
constexpr int kMaximumNestedFrames = 256;
constexpr qint64 kMaximumTagBytes = 64 * 1024 * 1024;
constexpr qint64 kMaximumPictureBytes = 16 * 1024 * 1024;
constexpr int kMaximumURLBytes = 8096;

struct Frame {
    QByteArray id; // three letters in version 2.2, four otherwise
    QByteArray payload;
};

struct Tag {
    int version = 0; // 2, 3 or 4
    QList<Frame> frames;
};

// The whole tag's length from its first 10 bytes (header, body and footer), 0 when they open no tag.
qint64 tagLength(QByteArrayView header);
// The tag at the start of the bytes; nothing when there is none or its header is malformed.
// A tag cut short yields the frames that are whole.
std::optional<Tag> parseTag(QByteArrayView bytes);

// Fills title, subtitle, artist, album, date, feed URL, guid, description and the podcast flag,
// the raw items, and the chapters and their pictures (sorted by start).
void readTag(const Tag& tag, BRMetadataAsset& asset);
// parseTag and readTag; false when the bytes open no tag.
bool readTagFromBytes(QByteArrayView bytes, BRMetadataAsset& asset);

// The frame readers, open for tests. Each reads one payload.
// Text in the encoding byte's encoding, up to its terminator; nothing when it cannot be decoded.
std::optional<QString> decodeText(QByteArrayView bytes, int encoding);
// Where the text's terminator starts (-1 when there is none) and its length.
qint64 findTerminator(QByteArrayView bytes, int encoding, int* terminatorLength);
std::optional<QString> textFrame(QByteArrayView payload);
std::optional<QString> userLinkFrame(QByteArrayView payload, QString* description);
QString linkFrame(QByteArrayView payload);
std::optional<BRMetadataImagePtr> pictureFrame(QByteArrayView payload);
// A URL from bytes with zero bytes dropped at both ends (at most kMaximumURLBytes); invalid when
// the rest is no absolute URL.
Url urlByTrimmingNullCharacters(QByteArrayView bytes);
// One chapter frame's payload: the chapter and, when it holds a picture, the picture.
bool readChapterFrame(QByteArrayView payload, int tagVersion, BRMetadataChapter& chapter,
                      BRMetadataImagePtr& image);

} // namespace BRID3Reader
