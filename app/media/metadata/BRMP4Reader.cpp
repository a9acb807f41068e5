/*
 * Finds the movie box of an MP4 or QuickTime file and turns it into tags, chapters and pictures.
 * read() steps over top-level boxes by their headers and hands the "moov" body to readMovie(),
 * where readContainer() descends and gathers what it finds in one MovieState. Tracks that others
 * name as chapter tracks are expanded by samplesOf() into timed byte ranges: text is read from the
 * source at once, while pictures are kept as offsets. fill() copies the tags into the asset and
 * lets chaptersFromItems() merge the items by second. Picture bytes are loaded later, through
 * SampleItem.
 */
#include "BRMP4Reader.h"

#include "ArbitraryDateParser.h"
#include "BRByteReader.h"

#include <QHash>
#include <QMap>
#include <QStringDecoder>

#include <memory>

namespace BRMP4Reader {

namespace {

// The body is a view into the buffer being parsed, so a Box must not outlive that buffer.
struct Box {
    quint32 type = 0;
    qint64 headerLength = 0;
    QByteArrayView body;
};

// The next box of a container; nothing at the end or when its size does not fit the container.
std::optional<Box> nextBox(BRByteReader& reader) {
    if (reader.remaining() < 8)
        return std::nullopt;
    const qint64 start = reader.position();
    quint64 size = *reader.u32();
    const quint32 type = *reader.u32();
    qint64 header = 8;
    // A size of 1 says that the real size follows in 64 bits, which makes the header 16 bytes
    // long. A size of 0 says that the box runs to the end of its container.
    if (size == 1) {
        const auto large = reader.u64();
        if (!large)
            return std::nullopt;
        size = *large;
        header = 16;
    } else if (size == 0) {
        size = quint64(reader.size() - start);
    }
    // The header length is compared first, so the subtraction cannot wrap: a declared size of 4 is
    // refused instead of becoming a huge body. Passing this test also proves that the body length
    // fits a qint64.
    if (size < quint64(header) || size - quint64(header) > quint64(reader.remaining()))
        return std::nullopt;
    const qint64 bodyLength = qint64(size) - header;
    Box box{type, header, *reader.bytes(bodyLength)};
    return box;
}

// The tables of one track as they stand in its boxes; samplesOf() combines them into samples. When
// constantSampleSize is not 0 it applies to all samples, and sampleSizes is not consulted.
struct Track {
    quint32 id = 0;
    quint32 handler = 0;
    quint32 sampleEntry = 0;
    quint32 timescale = 0;
    QList<quint32> chapterTrackIds;
    QList<QPair<quint32, quint32>> timeToSample; // count, delta
    QList<std::array<quint32, 3>> sampleToChunk; // first chunk, samples per chunk, entry
    QList<quint32> sampleSizes;
    quint32 constantSampleSize = 0;
    quint32 sampleCount = 0;
    QList<quint64> chunkOffsets;
};

struct MovieState {
    Contents contents;
    QList<Track> tracks;
    // Counts boxes across all levels of nesting, so kMaximumBoxes limits the whole movie and not
    // each container. Once it is passed, an enclosing loop stops too, at its next box.
    int boxes = 0;
};

std::optional<QString> utf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QVariant dataValue(quint32 typeIndicator, QByteArrayView value) {
    // The type is in the low 24 bits, so the top byte is masked off.
    switch (typeIndicator & 0xFFFFFF) {
    case 1:
        if (std::optional<QString> text = utf8(value))
            return *text;
        return {};
    case 2: {
        if (value.size() % 2)
            return {};
        QStringDecoder decoder(QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(value);
        return decoder.hasError() ? QVariant() : QVariant(text);
    }
    case 21:
    case 22: {
        if (value.isEmpty() || value.size() > 8)
            return {};
        BRByteReader reader(value);
        quint64 raw = *reader.bigEndian(int(value.size()));
        // A single byte FE of type 21 has its bit 7 set, so the upper 56 bits are filled with ones
        // and the result is -2; as type 22 it stays 254. Eight bytes fill the whole value already,
        // and shifting by 64 would be undefined.
        if ((typeIndicator & 0xFFFFFF) == 21 && value.size() < 8 && (raw >> (value.size() * 8 - 1)) & 1)
            raw |= ~quint64(0) << (value.size() * 8); // sign-extended
        return QVariant::fromValue(qint64(raw));
    }
    default:
        return QVariant(value.toByteArray());
    }
}

// Each child of the list is an item whose box type is the tag's key. Its value lies one level
// deeper in a "data" box: a type indicator, four bytes that are skipped, then the value itself.
void readItemList(QByteArrayView ilst, MovieState& state) {
    BRByteReader reader(ilst);
    while (std::optional<Box> item = nextBox(reader)) {
        if (++state.boxes > kMaximumBoxes)
            return;
        BRByteReader inner(item->body);
        while (std::optional<Box> data = nextBox(inner)) {
            if (++state.boxes > kMaximumBoxes)
                return;
            // Other boxes inside an item are passed over until the "data" box comes.
            if (data->type != fourCC("data"))
                continue;
            BRByteReader value(data->body);
            const auto typeIndicator = value.u32();
            if (!typeIndicator || !value.skip(4))
                continue;
            state.contents.itunesItems.append(
                BRMetadataTagItem{item->type, dataValue(*typeIndicator, value.rest())});
            break; // the first value of an item
        }
    }
}

// "meta" is a full box in MP4 files and a plain one in QuickTime files.
QByteArrayView metaChildren(QByteArrayView meta) {
    // In a plain box the first child starts at once, so its type stands at offset 4. In a full box
    // the version field comes first and offset 4 holds the first child's size instead. Finding
    // "hdlr" there therefore tells the two apart.
    if (meta.size() >= 8) {
        BRByteReader probe(meta.sliced(4));
        if (probe.u32() == fourCC("hdlr"))
            return meta; // no version field
    }
    return meta.size() >= 4 ? meta.sliced(4) : QByteArrayView();
}

void readMeta(QByteArrayView meta, MovieState& state, bool inUserData) {
    BRByteReader reader(metaChildren(meta));
    while (std::optional<Box> box = nextBox(reader)) {
        if (++state.boxes > kMaximumBoxes)
            return;
        // The handler type follows the version field and four more bytes, so 12 bytes must be
        // there before it is read at offset 8.
        if (box->type == fourCC("hdlr") && box->body.size() >= 12) {
            BRByteReader hdlr(box->body.sliced(8));
            if (hdlr.u32() == fourCC("mdta"))
                state.contents.hasQuickTimeMetadata = true;
        } else if (box->type == fourCC("keys")) {
            state.contents.hasQuickTimeMetadata = true;
        } else if (box->type == fourCC("ilst") && inUserData) {
            // Item lists are read only when the caller says so: readTrackBox() passes true, while
            // readContainer() passes false for a "meta" directly under "moov", whose list is
            // ignored.
            state.contents.hasITunesMetadata = true;
            readItemList(box->body, state);
        }
    }
}

void readSampleTable(QByteArrayView stbl, Track& track, MovieState& state) {
    BRByteReader reader(stbl);
    while (std::optional<Box> box = nextBox(reader)) {
        if (++state.boxes > kMaximumBoxes)
            return;
        BRByteReader body(box->body);
        if (!body.skip(4)) // version and flags
            continue;
        if (box->type == fourCC("stsd")) {
            // After the entry count come the first entry's size and its type. The type of that
            // first entry stands for the whole track.
            if (body.u32().value_or(0) == 0 || body.remaining() < 8)
                continue;
            body.skip(4);
            track.sampleEntry = *body.u32();
        } else if (box->type == fourCC("stts")) {
            const quint32 count = body.u32().value_or(0);
            // The declared count is not trusted by itself: the loop also ends when the box has no
            // full pair left, so a count of billions costs no more than the bytes present.
            for (quint32 i = 0; i < count && body.remaining() >= 8; ++i) {
                const quint32 n = *body.u32(), delta = *body.u32();
                track.timeToSample.append({n, delta});
            }
        } else if (box->type == fourCC("stsc")) {
            const quint32 count = body.u32().value_or(0);
            // A braced list is evaluated from left to right, so the three reads land in file
            // order.
            for (quint32 i = 0; i < count && body.remaining() >= 12; ++i)
                track.sampleToChunk.append({*body.u32(), *body.u32(), *body.u32()});
        } else if (box->type == fourCC("stsz")) {
            const auto constant = body.u32();
            const auto count = body.u32();
            if (!constant || !count)
                continue;
            // The declared count is kept in full, while the list of sizes is cut at
            // kMaximumChapterSamples; samplesOf() applies the same limit to the count.
            track.constantSampleSize = *constant;
            track.sampleCount = *count;
            if (*constant == 0) {
                const quint32 kept = std::min<quint32>(*count, kMaximumChapterSamples);
                for (quint32 i = 0; i < kept && body.remaining() >= 4; ++i)
                    track.sampleSizes.append(*body.u32());
            }
        } else if (box->type == fourCC("stco") || box->type == fourCC("co64")) {
            // The two boxes differ only in the width of an offset: 8 bytes in "co64", 4 in "stco".
            const bool wide = box->type == fourCC("co64");
            const quint32 count = body.u32().value_or(0);
            for (quint32 i = 0;
                 i < count && i < quint32(kMaximumChapterSamples) && body.remaining() >= (wide ? 8 : 4); ++i)
                track.chunkOffsets.append(wide ? *body.u64() : *body.u32());
        }
    }
}

// Declared ahead because readTrackBox() and readContainer() call each other.
void readContainer(QByteArrayView bytes, MovieState& state, Track* track, int depth, quint32 parent);

void readTrackBox(const Box& box, MovieState& state, Track* track, int depth) {
    BRByteReader body(box.body);
    if (box.type == fourCC("tkhd") && track) {
        const auto version = body.u8();
        // Three flag bytes follow the version, then the creation and modification times: 8 bytes
        // each in version 1, which makes 16, and 4 bytes each otherwise, which makes 8. The track
        // identifier comes next. The "mdhd" and "mvhd" boxes below start the same way, with the
        // timescale in that place.
        if (!version || !body.skip(3) || !body.skip(*version == 1 ? 16 : 8))
            return;
        track->id = body.u32().value_or(0);
    } else if (box.type == fourCC("mdhd") && track) {
        const auto version = body.u8();
        if (!version || !body.skip(3) || !body.skip(*version == 1 ? 16 : 8))
            return;
        track->timescale = body.u32().value_or(0);
    } else if (box.type == fourCC("hdlr") && track) {
        if (body.skip(8))
            track->handler = body.u32().value_or(0);
    } else if (box.type == fourCC("chap") && track) {
        // At most 64 references are kept for a track, however long the box is.
        while (body.remaining() >= 4 && track->chapterTrackIds.size() < 64)
            track->chapterTrackIds.append(*body.u32());
    } else if (box.type == fourCC("stbl") && track) {
        readSampleTable(box.body, *track, state);
    } else if (box.type == fourCC("mvhd")) {
        const auto version = body.u8();
        if (!version || !body.skip(3) || !body.skip(*version == 1 ? 16 : 8))
            return;
        const auto timescale = body.u32();
        std::optional<quint64> length;
        // The duration is 64 bits wide in version 1 and 32 bits otherwise. It counts in units of
        // the timescale: 90000 at a timescale of 1000 is 90 seconds.
        if (*version == 1)
            length = body.u64();
        else if (const auto shortLength = body.u32())
            length = *shortLength;
        // MediaTime takes a qint64 value and a qint32 scale. A zero timescale or a number outside
        // those ranges leaves the duration unset instead of wrapping.
        if (timescale && *timescale > 0 && *timescale <= quint32(std::numeric_limits<qint32>::max()) &&
            length && *length <= quint64(std::numeric_limits<qint64>::max()))
            state.contents.duration = MediaTime::make(qint64(*length), qint32(*timescale));
    } else if (box.type == fourCC("meta")) {
        readMeta(box.body, state, true);
    } else if (box.type == fourCC("mdia") || box.type == fourCC("minf") || box.type == fourCC("tref") ||
               box.type == fourCC("udta") || box.type == fourCC("edts")) {
        // The same track goes down with the call, so boxes deep inside a "trak" fill the Track
        // that was made for it; outside one it is null.
        readContainer(box.body, state, track, depth + 1, box.type);
    }
}

void readContainer(QByteArrayView bytes, MovieState& state, Track* track, int depth, quint32 parent) {
    if (depth > kMaximumDepth)
        return;
    BRByteReader reader(bytes);
    while (std::optional<Box> box = nextBox(reader)) {
        if (++state.boxes > kMaximumBoxes)
            return;
        // A "trak" counts only directly under "moov". Its boxes are gathered in a fresh Track, and
        // a track beyond the first 256 is still walked but then dropped.
        if (box->type == fourCC("trak") && parent == fourCC("moov")) {
            Track fresh;
            readContainer(box->body, state, &fresh, depth + 1, box->type);
            if (state.tracks.size() < 256)
                state.tracks.append(fresh);
        } else if (box->type == fourCC("meta") && parent == fourCC("moov")) {
            readMeta(box->body, state, false);
        } else {
            readTrackBox(*box, state, track, depth);
        }
    }
}

// The offset counts from the start of the media file, not of the movie box, so it can be given to
// the byte source as it is.
struct Sample {
    MediaTime time;
    MediaTime duration;
    quint64 offset = 0;
    quint32 size = 0;
};

// Where each sample of a track lies and when it plays; at most kMaximumChapterSamples.
QList<Sample> samplesOf(const Track& track) {
    QList<Sample> samples;
    // A zero scale would make the times meaningless, and one above the qint32 range could not be
    // stored in a MediaTime. Both give an empty list.
    if (track.timescale == 0 || track.timescale > quint32(std::numeric_limits<qint32>::max()))
        return samples;
    const qint32 scale = qint32(track.timescale);
    const quint32 count = std::min<quint32>(track.sampleCount, kMaximumChapterSamples);
    // Times.
    QList<QPair<qint64, qint64>> times;
    qint64 now = 0;
    // The table is run-length coded. The runs (3, 1000) and (1, 500) give the starts 0, 1000, 2000
    // and 3000, with the last sample lasting 500.
    for (const auto& [n, delta] : track.timeToSample) {
        for (quint32 i = 0; i < n && quint32(times.size()) < count; ++i) {
            times.append({now, delta});
            // A start time that overflows spoils the timeline, so the track yields no samples at
            // all.
            if (__builtin_add_overflow(now, qint64(delta), &now))
                return {};
        }
        if (quint32(times.size()) >= count)
            break;
    }
    // Offsets, chunk by chunk.
    quint32 sample = 0;
    for (qsizetype entry = 0; entry < track.sampleToChunk.size() && sample < count; ++entry) {
        const quint32 firstChunk = track.sampleToChunk[entry][0];
        const quint32 perChunk = track.sampleToChunk[entry][1];
        // An entry holds until the next entry's first chunk, and the last one until the final
        // chunk. With the entries (1, 3) and (3, 1) and four chunks, chunks 1 and 2 hold three
        // samples each and chunks 3 and 4 one each, eight together.
        const quint32 lastChunk = entry + 1 < track.sampleToChunk.size()
                                      ? track.sampleToChunk[entry + 1][0]
                                      : quint32(track.chunkOffsets.size()) + 1;
        if (firstChunk == 0 || perChunk == 0 || perChunk > quint32(kMaximumChapterSamples))
            return samples;
        for (quint32 chunk = firstChunk; chunk < lastChunk && sample < count; ++chunk) {
            // Chunks are numbered from 1, so chunk 1 is at index 0. A chunk without an offset ends
            // the list, and the samples found so far are kept.
            if (chunk - 1 >= quint32(track.chunkOffsets.size()))
                return samples;
            quint64 offset = track.chunkOffsets[chunk - 1];
            // Samples lie back to back in a chunk, so each starts where the one before it ended.
            // In a chunk at 5000 with sizes 20 and 30, they start at 5000 and 5020.
            for (quint32 i = 0; i < perChunk && sample < count; ++i, ++sample) {
                // A sample missing from the size table gets size 0, for which readMovie() reads no
                // text and SampleItem loads nothing.
                const quint32 size =
                    track.constantSampleSize
                        ? track.constantSampleSize
                        : (sample < quint32(track.sampleSizes.size()) ? track.sampleSizes[sample] : 0);
                if (sample >= quint32(times.size()))
                    return samples;
                samples.append(Sample{MediaTime::make(times[sample].first, scale),
                                      MediaTime::make(times[sample].second, scale), offset, size});
                if (__builtin_add_overflow(offset, quint64(size), &offset))
                    return samples;
            }
        }
    }
    return samples;
}

// A text sample: a 16-bit length, the text (UTF-8, or UTF-16 with its byte-order mark), then
// boxes, of which "href" carries a link: start, end, the URL and an alternative text.
void readTextSample(QByteArrayView bytes, ChapterItem& item) {
    BRByteReader reader(bytes);
    const auto length = reader.u16();
    // Returning early here or below leaves the item's time intact and its text unset.
    if (!length)
        return;
    const auto text = reader.bytes(*length);
    if (!text)
        return;
    if (text->size() >= 2 && ((quint8(text->at(0)) == 0xFE && quint8(text->at(1)) == 0xFF) ||
                              (quint8(text->at(0)) == 0xFF && quint8(text->at(1)) == 0xFE))) {
        const bool big = quint8(text->at(0)) == 0xFE;
        QStringDecoder decoder(big ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE,
                               QStringDecoder::Flag::Stateless);
        const QString decoded = decoder.decode(text->sliced(2));
        // The mark takes two bytes, so the whole length must be even for the text to consist of
        // complete units.
        if (!decoder.hasError() && text->size() % 2 == 0)
            item.text = decoded;
    } else {
        item.text = utf8(*text).value_or(QString());
    }
    // At most 64 trailing boxes are looked at, and when several carry a link the last one stays.
    for (int n = 0; n < 64; ++n) {
        const std::optional<Box> box = nextBox(reader);
        if (!box)
            break;
        if (box->type != fourCC("href"))
            continue;
        BRByteReader href(box->body);
        // Skips the start and end of the linked text, 16 bits each, because the link is applied to
        // the chapter as a whole.
        if (!href.skip(4))
            continue;
        const auto urlLength = href.u8();
        if (!urlLength)
            continue;
        const auto url = href.bytes(*urlLength);
        if (!url)
            continue;
        // Setting href, even to an empty string, makes this a link item, which chaptersFromItems()
        // treats differently from a plain title.
        item.href = QString::fromUtf8(*url);
    }
}

// Stands for a picture that has not been read yet. It shares ownership of the source, so the
// picture can still be loaded after parsing is over, and each call of loadValue() reads it again.
class SampleItem : public BRMetadataValueItem {
public:
    SampleItem(std::shared_ptr<BRByteSource> source, qint64 offset, qint64 size)
        : m_source(std::move(source)), m_offset(offset), m_size(size) {}
    std::optional<QByteArray> loadValue() const override {
        if (!m_source || m_size <= 0 || m_size > kMaximumPictureBytes)
            return std::nullopt;
        std::optional<QByteArray> bytes = m_source->read(m_offset, m_size);
        // A short read counts as a failure, so a picture cut off by the end of the file is not
        // handed out in part.
        if (!bytes || bytes->size() != m_size)
            return std::nullopt;
        return bytes;
    }
    QString description() const override {
        return QStringLiteral("<sample %1 bytes at %2 of %3>")
            .arg(m_size)
            .arg(m_offset)
            .arg(m_source->name());
    }

private:
    std::shared_ptr<BRByteSource> m_source;
    qint64 m_offset;
    qint64 m_size;
};

// Either the handler or the sample entry is enough, so a track with an unfamiliar handler still
// counts when its samples are text.
bool isTextTrack(const Track& track) {
    return track.handler == fourCC("text") || track.handler == fourCC("sbtl") ||
           track.sampleEntry == fourCC("text") || track.sampleEntry == fourCC("tx3g");
}

bool isPictureTrack(const Track& track) {
    return track.sampleEntry == fourCC("jpeg") || track.sampleEntry == fourCC("png ");
}

} // namespace

bool looksLikeMP4(QByteArrayView head) {
    if (head.size() < 8)
        return false;
    // The type stands in bytes 4 to 7, behind the size. The size is not examined here; read()
    // checks it when it walks the boxes.
    BRByteReader reader(head.sliced(4, 4));
    const quint32 type = *reader.u32();
    return type == fourCC("ftyp") || type == fourCC("moov") || type == fourCC("mdat") ||
           type == fourCC("wide") || type == fourCC("free") || type == fourCC("skip") ||
           type == fourCC("pnot");
}

std::optional<Contents> readMovie(QByteArrayView moov, const std::shared_ptr<BRByteSource>& source) {
    MovieState state;
    // The body of "moov" is walked as depth 0 with no track, and "moov" is named as the parent so
    // that its "trak" and "meta" children are recognised.
    readContainer(moov, state, nullptr, 0, fourCC("moov"));

    QHash<quint32, int> trackById;
    // If two tracks share an identifier, the later one replaces the earlier in the table.
    for (int i = 0; i < state.tracks.size(); ++i)
        trackById.insert(state.tracks[i].id, i);
    QList<int> chapterTracks;
    // Collects the referenced tracks in the order they are named, each once even when several
    // tracks point to it. References to unknown identifiers are ignored, and eight chapter tracks
    // are the limit.
    for (const Track& track : state.tracks)
        for (quint32 id : track.chapterTrackIds)
            if (trackById.contains(id) && !chapterTracks.contains(trackById.value(id)) &&
                chapterTracks.size() < 8)
                chapterTracks.append(trackById.value(id));

    for (int index : chapterTracks) {
        const Track& track = state.tracks[index];
        const bool text = isTextTrack(track), picture = isPictureTrack(track);
        if (!text && !picture)
            continue;
        const QList<Sample> samples = samplesOf(track);
        // fill() touches the asset's chapters only when this flag is set, so a chapter track
        // without samples leaves them alone.
        if (!samples.isEmpty())
            state.contents.hasChapterLocale = true;
        for (const Sample& sample : samples) {
            ChapterItem item;
            item.time = sample.time;
            item.duration = sample.duration;
            if (text) {
                item.kind = ChapterItem::Title;
                // A text sample that is empty, too large or unreadable still becomes an item with
                // its time and duration, just without text.
                if (source && sample.size > 0 && sample.size <= kMaximumTextSampleBytes &&
                    sample.offset < quint64(std::numeric_limits<qint64>::max()))
                    if (std::optional<QByteArray> bytes = source->read(qint64(sample.offset), sample.size))
                        readTextSample(*bytes, item);
            } else {
                item.kind = ChapterItem::Artwork;
                // An offset above the qint64 range is held at its maximum, since a plain cast
                // would turn it negative.
                item.offset =
                    qint64(std::min<quint64>(sample.offset, quint64(std::numeric_limits<qint64>::max())));
                item.size = sample.size;
                item.mimeType = track.sampleEntry == fourCC("png ") ? QStringLiteral("image/png")
                                                                    : QStringLiteral("image/jpeg");
            }
            state.contents.chapterItems.append(item);
        }
    }
    // Items of all chapter tracks in time order, titles before pictures at the same time.
    std::stable_sort(
        state.contents.chapterItems.begin(), state.contents.chapterItems.end(),
        [](const ChapterItem& a, const ChapterItem& b) { return MediaTime::compare(a.time, b.time) < 0; });
    return state.contents;
}

std::optional<Contents> read(const std::shared_ptr<BRByteSource>& source) {
    const qint64 size = source->size();
    const std::optional<QByteArray> head = source->read(0, 16);
    // Returning nothing means that the source is unreadable or not of this format. A file of this
    // format in which no movie box is reached gives empty Contents at the end instead.
    if (!head || !looksLikeMP4(*head))
        return std::nullopt;
    qint64 offset = 0;
    // A box may end at the largest offset there is: the next one is looked for only where a whole
    // header can still start, without adding to that offset.
    constexpr qint64 kLastHeaderStart = std::numeric_limits<qint64>::max() - 16;
    for (int n = 0;
         n < kMaximumTopLevelBoxes && offset <= kLastHeaderStart && (size < 0 || offset <= size - 8); ++n) {
        // Sixteen bytes cover both header forms. Near the end of the file fewer may come back, and
        // 8 are enough for the short form. Stepping over a large "mdat" thus costs one small read.
        const std::optional<QByteArray> header = source->read(offset, 16);
        if (!header || header->size() < 8)
            break;
        BRByteReader reader(*header);
        quint64 boxSize = *reader.u32();
        const quint32 type = *reader.u32();
        qint64 headerLength = 8;
        if (boxSize == 1) {
            const auto large = reader.u64();
            if (!large)
                break;
            boxSize = *large;
            headerLength = 16;
        } else if (boxSize == 0) {
            // A box that runs to the end of the file has no known length when the total size is
            // unknown, so the search ends.
            if (size < 0)
                break;
            boxSize = quint64(size - offset);
        }
        // The upper bound keeps the addition to offset at the end of the loop from overflowing.
        // The lower one refuses a box smaller than its header; a size of 0 was replaced above, so
        // the offset moves forward each time.
        if (boxSize < quint64(headerLength) || boxSize > quint64(std::numeric_limits<qint64>::max() - offset))
            break;
        if (type == fourCC("moov")) {
            const qint64 bodyLength = qint64(boxSize) - headerLength;
            if (bodyLength > kMaximumMovieBytes)
                return std::nullopt;
            const std::optional<QByteArray> body = source->read(offset + headerLength, bodyLength);
            // The movie box is needed whole: a short read gives nothing, not a partial movie.
            if (!body || body->size() != bodyLength)
                return std::nullopt;
            return readMovie(*body, source);
        }
        offset += qint64(boxSize);
    }
    return Contents{};
}

void chaptersFromItems(const QList<ChapterItem>& items, const std::shared_ptr<BRByteSource>& source,
                       QList<BRMetadataChapter>& chapters, QList<BRMetadataImagePtr>& images) {
    // Title and picture items are grouped by start second, so a title and a link that both start
    // in second 12 become one chapter. The map sorts its keys as text, with "10" before "9", so
    // separate lists keep the order of arrival.
    QMap<QString, BRMetadataChapter> chapterByTime;
    QStringList chapterOrder;
    QMap<QString, BRMetadataImagePtr> imageByTime;
    QStringList imageOrder;
    for (const ChapterItem& item : items) {
        const QString key = QString::number(item.time.wholeSeconds());
        const MediaTime end = item.time + item.duration;
        if (item.kind == ChapterItem::Title) {
            if (!chapterByTime.contains(key))
                chapterOrder.append(key);
            BRMetadataChapter& chapter = chapterByTime[key];
            // "Not set" is a time never given, not a time of 0: a chapter at the very start keeps
            // its start when a second item of the same second arrives.
            if (!chapter.start.isValid())
                chapter.start = item.time;
            if (!chapter.end.isValid())
                chapter.end = end;
            // A link item sets the link; a plain title item keeps the link another item set.
            if (item.href) {
                const Url link(item.href->trimmed());
                // A link item with an invalid URL clears the link that an earlier item of the same
                // second had set.
                chapter.link = link.isValid() ? link : Url();
            }
            const QString text = item.text.trimmed();
            if (!text.isEmpty()) {
                // The text of a link item names the link and leaves the chapter's title alone. A
                // plain title also sets the end, replacing one taken from a link item that came
                // first.
                if (item.href) {
                    chapter.linkLabel = text;
                } else {
                    chapter.title = text;
                    chapter.end = end;
                }
            }
        } else {
            if (!imageByTime.contains(key))
                imageOrder.append(key);
            BRMetadataImagePtr& image = imageByTime[key];
            if (!image)
                image = std::make_shared<BRMetadataImage>();
            // A later picture in the same second overwrites the earlier one, so one picture is
            // left per second.
            image->start = item.time;
            image->end = end;
            image->mimeType = item.mimeType;
            image->item = std::make_shared<SampleItem>(source, item.offset, item.size);
        }
    }
    chapters.clear();
    for (const QString& key : chapterOrder) {
        const BRMetadataChapter& chapter = chapterByTime[key];
        // Without a title, a chapter is kept only if its duration comes to at least 1; such an
        // entry may still carry a link.
        if (chapter.title.isEmpty() && chapter.durationWithTrackDuration(0) < 1)
            continue;
        chapters.append(chapter);
    }
    sortByStart(chapters);
    images.clear();
    for (const QString& key : imageOrder)
        images.append(imageByTime[key]);
    sortByStart(images);
}

void fill(const Contents& contents, BRMetadataAsset& asset, const std::shared_ptr<BRByteSource>& source) {
    // The asset keeps the whole raw item list, including keys that the switch below does not know.
    // When a key repeats, the last usable value wins.
    asset.metadata = contents.itunesItems;
    std::unique_ptr<ArbitraryDateParser> dates;
    for (const BRMetadataTagItem& item : contents.itunesItems) {
        const QVariant& value = item.value;
        const bool isText = value.typeId() == QMetaType::QString;
        const bool isData = value.typeId() == QMetaType::QByteArray;
        const bool isNumber = value.typeId() == QMetaType::LongLong;
        // Binary values given as text are read as their bytes.
        const QByteArray bytes =
            isData ? value.toByteArray() : (isText ? value.toString().toUtf8() : QByteArray());
        switch (item.key) {
        case fourCC("\xA9nam"):
            if (isText)
                asset.title = value.toString();
            break;
        // The short description becomes the subtitle, while the long one, "ldes" below, becomes
        // the podcast description.
        case fourCC("desc"):
            if (isText)
                asset.subtitle = value.toString();
            break;
        // The literal is split because a hex escape takes in all the hex digits that follow it: in
        // one piece, the A of ART would be read as part of the escape. The same goes for "alb" and
        // "day", but not for "nam".
        case fourCC("\xA9"
                    "ART"):
            if (isText)
                asset.artist = value.toString();
            break;
        case fourCC("\xA9"
                    "alb"):
            if (isText)
                asset.album = value.toString();
            break;
        case fourCC("\xA9"
                    "day"):
            if (isText) {
                if (!dates)
                    dates = std::make_unique<ArbitraryDateParser>();
                const QDateTime date = dates->dateFromString(value.toString());
                if (date.isValid())
                    asset.pubDate = date;
            }
            break;
        case fourCC("ldes"):
            if (isText)
                asset.podcastDescription = value.toString();
            break;
        case fourCC("egid"):
            // The identifier may be stored as text or as raw bytes. Bytes that are not valid UTF-8
            // leave the field unchanged, and the same holds for the feed URL below.
            if (isData || isText)
                if (std::optional<QString> text = utf8(bytes))
                    asset.episodeGuid = *text;
            break;
        case fourCC("purl"):
            if (isData || isText)
                if (std::optional<QString> text = utf8(bytes)) {
                    const Url url(text->trimmed());
                    if (url.isValid())
                        asset.feedURL = url;
                }
            break;
        case fourCC("pcst"):
            // A number sets the flag when it is not 0. Raw bytes, at most 8 of them, set it when
            // at least one is not zero: 00 01 has one zero in two bytes and gives true, 00 00
            // gives false.
            if (isNumber)
                asset.podcast = value.toLongLong() != 0;
            else if (isData && !bytes.isEmpty() && bytes.size() <= 8)
                asset.podcast = bytes.count('\0') != bytes.size();
            break;
        default:
            break;
        }
    }
    // Without chapter samples the asset keeps the chapters and images it already had.
    if (!contents.hasChapterLocale)
        return;
    chaptersFromItems(contents.chapterItems, source, asset.chapters, asset.images);
}

} // namespace BRMP4Reader
