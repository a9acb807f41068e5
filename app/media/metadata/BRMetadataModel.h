#pragma once

#include "MediaTime.h"
#include "Url.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

// A timed item of a media file: where it starts and ends on the timeline. Both times zero (no
// flags) means "not set"; an end with the positive-infinity flag lasts to the end of the track.
struct BRMetadataItem {
    MediaTime start;
    MediaTime end;

    // Ordering by start: -1, 0 (same start) or 1.
    int compare(const BRMetadataItem& other) const { return MediaTime::compare(start, other.start); }
    // The length in seconds; an open end runs to the track's end (0 when the start lies beyond it).
    double durationWithTrackDuration(double trackDuration) const;
};

struct BRMetadataChapter : BRMetadataItem {
    QString title;
    QString label;     // a second title line
    Url link;          // a web page for the chapter
    QString linkLabel; // the text shown for the link

    QString description() const;
};

// A tag value that is loaded only when asked for (a picture stored elsewhere in the file).
class BRMetadataValueItem {
public:
    virtual ~BRMetadataValueItem() = default;
    // The bytes, or nothing when they cannot be read. Blocking; never called on the main thread
    // by the loader.
    virtual std::optional<QByteArray> loadValue() const = 0;
    virtual QString description() const = 0;
};

// A chapter or cover picture and where to get it: exactly one of data, url and item is set by a
// reader. Loading keeps the bytes in data and writes a JPEG copy to the metadata picture cache.
class BRMetadataImage : public BRMetadataItem, public std::enable_shared_from_this<BRMetadataImage> {
public:
    using Completion = std::function<void(const QImage& image)>;
    // Fetches a picture's address (the download layer's: http and https only, with a size cap
    // and a timeout). Called on a worker thread; without one a picture at an address loads as none.
    using URLLoader = std::function<std::optional<QByteArray>(const Url&)>;

    QByteArray data;
    QString mimeType;
    QString label;
    Url url;
    std::shared_ptr<BRMetadataValueItem> item;
    Url localCacheURL; // the JPEG copy, empty until the picture has been loaded once

    // Without scaling.
    bool loadPlatformImage(Completion completion, URLLoader loader = {});
    // Width 0 or less: no scaling, else the longer side becomes width pixels. Answers false when
    // the image has no source (the completion has then run with no image). With data the
    // completion runs before this returns; otherwise later, on the main thread. A completion is
    // required: without one nothing is loaded and the answer is false.
    bool loadPlatformImageScaleToWidth(double width, Completion completion, URLLoader loader = {});
    // The same, blocking, for worker threads: the picture (null when there is none).
    QImage loadPlatformImageBlocking(double width, const URLLoader& loader = {});

    Url previewItemURL() const { return localCacheURL; }
    QString previewItemTitle() const;
    QString description() const;

    // The folder of the JPEG copies.
    static QString cacheFolder();
    // The longer side becomes width pixels, drawn over opaque white.
    static QImage scaledImage(const QImage& image, double width);

private:
    QImage imageFromData(double width);
    void cacheJPGImage(const QImage& image);
};

using BRMetadataImagePtr = std::shared_ptr<BRMetadataImage>;

// One raw tag item of the tag format that was read: its key (a four-character code as a number,
// or for the ID3v2.2 three-character codes their three bytes) and its decoded value.
struct BRMetadataTagItem {
    quint32 key = 0;
    QVariant value;
};

// What one media file (or one chapter document) says about itself.
struct BRMetadataAsset {
    QString title;
    QString subtitle;
    QString album;
    QString artist;
    QDateTime pubDate;
    MediaTime duration;
    bool video = false;
    QSizeF pictureSize;
    bool podcast = false;
    QString podcastDescription;
    Url feedURL;
    QString episodeGuid;
    QList<BRMetadataChapter> chapters; // ascending by start
    QList<BRMetadataImagePtr> images;  // ascending by start
    QList<BRMetadataTagItem> metadata; // the raw tag items
    Url assetURL;                      // the file that was read (none for a chapter document)

    QString description() const;
};

// Four-character code as a number, "TIT2" -> 0x54495432.
constexpr quint32 fourCC(const char (&code)[5]) {
    return (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16) |
           (quint32(quint8(code[2])) << 8) | quint32(quint8(code[3]));
}

// Sorts by start; items with the same start keep their order.
template <typename T> void sortByStart(QList<T>& items) {
    std::stable_sort(items.begin(), items.end(), [](const T& a, const T& b) {
        if constexpr (std::is_pointer_v<T> || requires { a.get(); })
            return a->compare(*b) < 0;
        else
            return a.compare(b) < 0;
    });
}
