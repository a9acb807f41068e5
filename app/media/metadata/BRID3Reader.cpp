/*
 * Turns the ID3v2 tag at the start of a buffer into the fields, chapters and pictures of a
 * BRMetadataAsset. parseTag() measures the tag with tagLength(), steps over an extended header and
 * copies the readable frames into a Tag; readTag() then walks them in order and gives each payload
 * to the reader for its kind. Chapter frames hold frames of their own, which readChapterFrame()
 * decodes with the same payload readers. A Tag owns its bytes, so it outlives the input buffer. A
 * frame that does not fit ends its loop, and what was read before it is kept.
 */
#include "BRID3Reader.h"

#include "ArbitraryDateParser.h"
#include "BRByteReader.h"
#include "HVString.h"

#include <QStringDecoder>

#include <memory>

namespace BRID3Reader {

namespace {

// A synchsafe number uses 7 bits of each byte and leaves the top bit clear: 00 00 02 01 is 2 * 128
// + 1 = 257. A set top bit, as in 00 00 00 80, means the value is no such number and gives
// nothing.
std::optional<quint32> synchsafe(quint32 raw) {
    if (raw & 0x80808080u)
        return std::nullopt;
    return ((raw >> 24) & 0x7F) << 21 | ((raw >> 16) & 0x7F) << 14 | ((raw >> 8) & 0x7F) << 7 | (raw & 0x7F);
}

// Unsynchronisation turned back: every FF 00 becomes FF.
QByteArray resynchronised(QByteArrayView bytes) {
    QByteArray out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        out.append(bytes[i]);
        // One zero goes with each FF: FF 00 E0 becomes FF E0, and FF 00 00 becomes FF 00. The zero
        // is skipped here, so it is not examined again.
        if (quint8(bytes[i]) == 0xFF && i + 1 < bytes.size() && bytes[i + 1] == 0)
            ++i;
    }
    return out;
}

bool isFrameIdCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isFrameId(QByteArrayView id) {
    if (id.isEmpty())
        return false;
    for (char c : id)
        if (!isFrameIdCharacter(c))
            return false;
    return true;
}

// In version 2.4 the sizes are synchsafe, but some writers put plain sizes there. The synchsafe
// reading is taken unless it is impossible or leads to no frame while the plain reading does.
qint64 frameSize24(BRByteReader& reader, qint64 headerStart, quint32 raw) {
    // The raw bytes 00 00 01 00 are 256 when read plainly and 128 when read as synchsafe. The
    // plain 256 is taken only if nothing plausible starts 128 bytes after this header and
    // something does start after 256.
    const std::optional<quint32> safe = synchsafe(raw);
    auto leadsToFrame = [&](qint64 size) {
        const qint64 next = headerStart + 10 + size;
        if (next == reader.size())
            return true;
        if (next > reader.size())
            return false;
        // The probe is a copy, so looking ahead leaves the caller's position alone.
        BRByteReader probe = reader;
        if (!probe.seek(next))
            return false;
        const auto id = probe.bytes(std::min<qint64>(4, probe.remaining()));
        // A zero byte after the frame is padding and counts as a proper end, just like another
        // frame identifier.
        return id && (id->isEmpty() || id->at(0) == 0 || (id->size() == 4 && isFrameId(*id)));
    };
    if (!safe)
        return raw;
    // Below 128 both readings agree and nothing is probed. When both or neither lead to a frame,
    // the synchsafe reading stands.
    if (*safe != raw && !leadsToFrame(*safe) && leadsToFrame(raw))
        return raw;
    return *safe;
}

// A byte-order mark decides the order and is reported as two bytes to skip. Without one,
// big-endian is assumed and bomLength stays 0, so no text is lost.
QStringDecoder::Encoding utf16Encoding(QByteArrayView bytes, qint64* bomLength) {
    *bomLength = 0;
    if (bytes.size() >= 2) {
        if (quint8(bytes[0]) == 0xFF && quint8(bytes[1]) == 0xFE) {
            *bomLength = 2;
            return QStringDecoder::Utf16LE;
        }
        if (quint8(bytes[0]) == 0xFE && quint8(bytes[1]) == 0xFF) {
            *bomLength = 2;
            return QStringDecoder::Utf16BE;
        }
    }
    return QStringDecoder::Utf16BE;
}

// Packs the identifier with its first letter highest: "TIT2" becomes 0x54495432. A three-letter
// identifier leaves the top byte 0, so it cannot collide with a four-letter one.
quint32 keyOf(const QByteArray& id) {
    quint32 key = 0;
    for (char c : id)
        key = (key << 8) | quint8(c);
    return key;
}

} // namespace

qint64 tagLength(QByteArrayView header) {
    if (header.size() < 10 || !header.startsWith("ID3"))
        return 0;
    const quint8 major = quint8(header[3]);
    if (major < 2 || major > 4 || quint8(header[4]) == 0xFF)
        return 0;
    BRByteReader reader(header.sliced(6, 4));
    // The view holds exactly four bytes, so u32() has a value here.
    const std::optional<quint32> size = synchsafe(*reader.u32());
    if (!size)
        return 0;
    // The stored size counts neither the header nor the footer, and only version 2.4 has a footer.
    // A size of 257 with the footer bit set gives 10 + 257 + 10 = 277.
    const bool footer = major == 4 && (quint8(header[5]) & 0x10);
    return 10 + qint64(*size) + (footer ? 10 : 0);
}

qint64 findTerminator(QByteArrayView bytes, int encoding, int* terminatorLength) {
    if (encoding == 1 || encoding == 2) {
        *terminatorLength = 2;
        // Steps by whole two-byte units. In 01 00 00 41 the zeros at 1 and 2 belong to two
        // different characters, so they are not taken for a terminator.
        for (qint64 i = 0; i + 1 < bytes.size(); i += 2)
            if (bytes[i] == 0 && bytes[i + 1] == 0)
                return i;
        return -1;
    }
    *terminatorLength = 1;
    return bytes.indexOf('\0');
}

std::optional<QString> decodeText(QByteArrayView bytes, int encoding) {
    int terminatorLength = 0;
    // What follows the terminator is dropped, so a frame with several values separated by zeros
    // yields the first one.
    const qint64 end = findTerminator(bytes, encoding, &terminatorLength);
    if (end >= 0)
        bytes = bytes.first(end);
    switch (encoding) {
    case 1:
    case 2: {
        qint64 bomLength = 0;
        QStringDecoder::Encoding which = QStringDecoder::Utf16BE;
        // Encoding 2 is big-endian by definition and has no mark; encoding 1 asks the bytes
        // themselves.
        if (encoding == 1)
            which = utf16Encoding(bytes, &bomLength);
        if ((bytes.size() - bomLength) % 2 != 0)
            return std::nullopt;
        QStringDecoder decoder(which, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(bytes.sliced(bomLength));
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    case 3: {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    // Encoding 0 and any unknown value are read as Latin-1, where each byte is a character, so
    // this branch cannot fail.
    default:
        return QString::fromLatin1(bytes);
    }
}

std::optional<QString> textFrame(QByteArrayView payload) {
    if (payload.isEmpty())
        return std::nullopt;
    return decodeText(payload.sliced(1), quint8(payload[0]));
}

// The payload is an encoding byte, a description with its terminator and then the link. The
// encoding applies to the description alone; the link is read as Latin-1. Without a terminator
// there is no telling where the link starts, so nothing is returned.
std::optional<QString> userLinkFrame(QByteArrayView payload, QString* description) {
    if (payload.isEmpty())
        return std::nullopt;
    const int encoding = quint8(payload[0]);
    const QByteArrayView text = payload.sliced(1);
    int terminatorLength = 0;
    const qint64 end = findTerminator(text, encoding, &terminatorLength);
    if (end < 0)
        return std::nullopt;
    // A description that cannot be decoded becomes an empty string and does not cost the link.
    if (description)
        *description = decodeText(text.first(end), encoding).value_or(QString());
    QByteArrayView link = text.sliced(end + terminatorLength);
    const qsizetype zero = link.indexOf('\0');
    if (zero >= 0)
        link = link.first(zero);
    return QString::fromLatin1(link);
}

QString linkFrame(QByteArrayView payload) {
    const qsizetype zero = payload.indexOf('\0');
    return QString::fromLatin1(zero >= 0 ? payload.first(zero) : payload);
}

std::optional<BRMetadataImagePtr> pictureFrame(QByteArrayView payload) {
    BRByteReader reader(payload);
    const std::optional<quint8> encoding = reader.u8();
    if (!encoding)
        return std::nullopt;
    // The MIME type is always ISO-8859-1 and ends in one zero byte, whatever the text encoding.
    const QByteArrayView afterEncoding = payload.sliced(1);
    const qsizetype mimeEnd = afterEncoding.indexOf('\0');
    if (mimeEnd < 0)
        return std::nullopt;
    const QString mime = QString::fromLatin1(afterEncoding.first(mimeEnd));
    // Moves past the MIME type and its zero, so that the picture type is next and position()
    // afterwards marks the start of the description.
    reader.skip(mimeEnd + 1);
    if (!reader.u8()) // picture type
        return std::nullopt;
    const QByteArrayView rest = payload.sliced(reader.position());
    int terminatorLength = 0;
    const qint64 descriptionEnd = findTerminator(rest, *encoding, &terminatorLength);
    if (descriptionEnd < 0)
        return std::nullopt;
    const QByteArrayView picture = rest.sliced(descriptionEnd + terminatorLength);
    if (picture.isEmpty() || picture.size() > kMaximumPictureBytes)
        return std::nullopt;
    auto image = std::make_shared<BRMetadataImage>();
    image->mimeType = mime;
    image->label = decodeText(rest.first(descriptionEnd), *encoding).value_or(QString());
    image->data = picture.toByteArray();
    return image;
}

Url urlByTrimmingNullCharacters(QByteArrayView bytes) {
    // The limit applies before trimming, so zero padding counts toward it.
    if (bytes.size() > kMaximumURLBytes)
        return {};
    qsizetype from = 0, to = bytes.size();
    while (from < to && bytes[from] == 0)
        ++from;
    while (to > from && bytes[to - 1] == 0)
        --to;
    const QString text = QString::fromLatin1(bytes.sliced(from, to - from)).trimmed();
    const Url url(text);
    if (!url.isValid())
        return {};
    return url;
}

bool readChapterFrame(QByteArrayView payload, int tagVersion, BRMetadataChapter& chapter,
                      BRMetadataImagePtr& image) {
    // The payload is an element identifier ending in a zero, the start and end in milliseconds,
    // two byte offsets and then the nested frames.
    const qsizetype idEnd = payload.indexOf('\0');
    if (idEnd <= 0)
        return false; // no element identifier, or none that ends
    BRByteReader reader(payload);
    reader.skip(idEnd + 1);
    const auto start = reader.u32();
    const auto end = reader.u32();
    // The eight bytes are the two byte offsets, which play no part here: the chapter's times come
    // from the milliseconds.
    if (!start || !end || !reader.skip(8))
        return false;

    std::optional<QString> title, label, linkText;
    BRMetadataImagePtr picture;
    // At least 10 bytes are left when the body runs, which covers the identifier, size and flags,
    // so those reads are dereferenced unchecked.
    for (int count = 0; reader.remaining() >= 10 && count < kMaximumNestedFrames; ++count) {
        const QByteArray id = reader.bytes(4)->toByteArray();
        if (id.at(0) == 0)
            break; // padding
        const quint32 raw = *reader.u32();
        reader.skip(2); // flags
        qint64 size = raw;
        // The plain size is tried first and the synchsafe one only when it overruns. With 300
        // bytes left, 00 00 02 01 is 513 and does not fit, so 257 is used.
        if (size > reader.remaining() && tagVersion == 4) {
            // Version 2.4 writers that follow the standard give nested sizes synchsafe.
            if (const std::optional<quint32> safe = synchsafe(raw))
                size = *safe;
        }
        if (size == 0 || size > reader.remaining())
            break; // a frame that ends nowhere: the rest of the chapter is not read
        const QByteArrayView body = *reader.bytes(size);
        if (id == "TIT2") {
            title = textFrame(body);
        } else if (id == "TIT3") {
            label = textFrame(body);
        } else if (id == "WXXX") {
            // A link frame that cannot be read keeps the link found before it; otherwise the last
            // link frame wins.
            if (std::optional<QString> link = userLinkFrame(body, nullptr))
                linkText = link;
        } else if (id == "WCOM" || id == "WCOP" || id == "WOAF" || id == "WOAR" || id == "WOAS" ||
                   id == "WORS" || id == "WPAY" || id == "WPUB") {
            linkText = linkFrame(body);
        } else if (id == "APIC") {
            if (std::optional<BRMetadataImagePtr> found = pictureFrame(body))
                picture = *found;
        }
    }

    // The output arguments are written only from here on, so a false return leaves them as they
    // were.
    chapter.start = MediaTime::milliseconds(*start);
    chapter.end = MediaTime::milliseconds(*end);
    chapter.title = title ? stringByDecodingHTMLEntities(*title) : QString();
    chapter.label = label.value_or(QString());
    chapter.link = Url();
    if (linkText && !linkText->isEmpty()) {
        const Url link(linkText->trimmed());
        if (link.isValid())
            chapter.link = link;
    }
    image = picture;
    if (image) {
        image->start = chapter.start;
        image->end = chapter.end;
        // Replaces the picture's own description, set by pictureFrame(), with the chapter title as
        // it was stored, before HTML entities are decoded.
        image->label = title.value_or(QString());
    }
    return true;
}

std::optional<Tag> parseTag(QByteArrayView bytes) {
    const qint64 length = tagLength(bytes);
    if (length <= 0 || length > kMaximumTagBytes)
        return std::nullopt;
    Tag tag;
    tag.version = quint8(bytes[3]);
    const quint8 flags = quint8(bytes[5]);
    // The footer is no part of the body: a length of 277 with a footer leaves 257. A shorter
    // buffer limits the body to the bytes that are there.
    const qint64 bodyLength =
        std::min<qint64>(length - 10 - ((tag.version == 4 && (flags & 0x10)) ? 10 : 0), bytes.size() - 10);
    QByteArray bodyStorage;
    QByteArrayView body = bytes.sliced(10, std::max<qint64>(0, bodyLength));
    if (tag.version == 2 && (flags & 0x40))
        return tag; // a compressed 2.2 tag: no scheme was ever defined, nothing to read
    const bool wholeTagUnsynchronised = (flags & 0x80) != 0;
    // Before version 2.4 the flag covers the whole body, so it is undone once, before any size is
    // read. In 2.4 the sizes count the stored bytes, so each payload is undone on its own further
    // down. After this, body points into bodyStorage, which has to live as long as the loop.
    if (wholeTagUnsynchronised && tag.version < 4) {
        bodyStorage = resynchronised(body);
        body = bodyStorage;
    }
    BRByteReader reader(body);
    if (tag.version >= 3 && (flags & 0x40)) {
        const std::optional<quint32> extended = reader.u32();
        if (!extended)
            return tag;
        qint64 skip = 0;
        // The size in version 2.3 leaves out its own four bytes. In 2.4 it is synchsafe and
        // includes them, so four are taken off: a stored 6 skips 2 more bytes.
        if (tag.version == 3) {
            skip = *extended;
        } else {
            const std::optional<quint32> safe = synchsafe(*extended);
            if (!safe || *safe < 6)
                return tag;
            skip = qint64(*safe) - 4;
        }
        if (!reader.skip(skip))
            return tag;
    }

    const int idLength = tag.version == 2 ? 3 : 4;
    const int headerLength = tag.version == 2 ? 6 : 10;
    // A whole header is left whenever the body runs, so its fields are dereferenced unchecked: 3 +
    // 3 bytes in version 2.2, and 4 + 4 + 2 in the others.
    while (reader.remaining() >= headerLength && tag.frames.size() < kMaximumFrames) {
        const qint64 headerStart = reader.position();
        const QByteArrayView id = *reader.bytes(idLength);
        if (!isFrameId(id))
            break; // padding or garbage: the frames end here
        qint64 size = 0;
        quint16 frameFlags = 0;
        if (tag.version == 2) {
            size = *reader.u24();
        } else {
            const quint32 raw = *reader.u32();
            frameFlags = *reader.u16();
            size = tag.version == 4 ? frameSize24(reader, headerStart, raw) : raw;
        }
        if (size > reader.remaining())
            break; // a frame cut short
        // The payload is consumed before its flags are looked at, so a skipped frame still leaves
        // the reader at the next header.
        QByteArrayView payload = *reader.bytes(size);
        QByteArray payloadStorage;
        if (tag.version == 3) {
            if (frameFlags & 0x00C0)
                continue; // compressed or encrypted
            // A grouped frame has one group byte in front of its data, which would otherwise be
            // taken for the encoding byte.
            if (frameFlags & 0x0020) {
                if (payload.isEmpty())
                    continue;
                payload = payload.sliced(1);
            }
        } else if (tag.version == 4) {
            if (frameFlags & 0x000C)
                continue;
            if (frameFlags & 0x0040) {
                if (payload.isEmpty())
                    continue;
                payload = payload.sliced(1);
            }
            // A data length indicator puts four more bytes in front of the data, after the group
            // byte if there is one. Both are cut off before the payload is resynchronised.
            if (frameFlags & 0x0001) {
                if (payload.size() < 4)
                    continue;
                payload = payload.sliced(4);
            }
            if ((frameFlags & 0x0002) || wholeTagUnsynchronised) {
                payloadStorage = resynchronised(payload);
                payload = payloadStorage;
            }
        }
        tag.frames.append(
            Frame{id.toByteArray(), payloadStorage.isNull() ? payload.toByteArray() : payloadStorage});
    }
    return tag;
}

void readTag(const Tag& tag, BRMetadataAsset& asset) {
    const bool v22 = tag.version == 2;
    auto code = [v22](const char* modern, const char* old) { return QByteArray(v22 ? old : modern); };
    const QByteArray wfed = code("WFED", "WFD"), tgid = code("TGID", "TID"), tdes = code("TDES", "TDS"),
                     pcst = code("PCST", "PCS"), tit2 = code("TIT2", "TT2"), tit3 = code("TIT3", "TT3"),
                     tpe1 = code("TPE1", "TP1"), talb = code("TALB", "TAL"), tdrl = code("TDRL", "TDR");
    std::unique_ptr<ArbitraryDateParser> dates; // made when a date is there to read
    QList<BRMetadataChapter> chapters;
    QList<BRMetadataImagePtr> images;
    for (const Frame& frame : tag.frames) {
        // The value stays invalid when a payload cannot be decoded. The item is still recorded,
        // but the asset's field keeps what it had. When a frame repeats, the last readable one
        // wins.
        QVariant value;
        // User-defined text frames are left out because their payload starts with a description;
        // they are recorded as raw bytes.
        if (frame.id.startsWith('T') && frame.id != "TXXX" && frame.id != "TXX") {
            if (std::optional<QString> text = textFrame(frame.payload))
                value = *text;
        } else if (frame.id == wfed) {
            const Url url = urlByTrimmingNullCharacters(frame.payload);
            if (url.isValid())
                value = QVariant::fromValue(url.string());
        } else if (frame.id != "CHAP") {
            value = frame.payload;
        }
        asset.metadata.append(BRMetadataTagItem{keyOf(frame.id), value});

        if (frame.id == wfed) {
            if (value.isValid())
                asset.feedURL = Url(value.toString());
        } else if (frame.id == tgid) {
            if (value.isValid())
                asset.episodeGuid = value.toString();
        } else if (frame.id == tdes) {
            if (value.isValid())
                asset.podcastDescription = value.toString();
        } else if (frame.id == pcst) {
            // Exactly four zero bytes set the flag; a frame with any other payload clears it.
            asset.podcast = frame.payload == QByteArray(4, '\0');
        } else if (frame.id == tit2) {
            if (value.isValid())
                asset.title = value.toString();
        } else if (frame.id == tit3) {
            if (value.isValid())
                asset.subtitle = value.toString();
        } else if (frame.id == tpe1) {
            if (value.isValid())
                asset.artist = value.toString();
        } else if (frame.id == talb) {
            if (value.isValid())
                asset.album = value.toString();
        } else if (frame.id == tdrl) {
            if (value.isValid()) {
                if (!dates)
                    dates = std::make_unique<ArbitraryDateParser>();
                const QDateTime date = dates->dateFromString(value.toString());
                if (date.isValid())
                    asset.pubDate = date;
            }
        } else if (frame.id == "CHAP" && !v22) {
            BRMetadataChapter chapter;
            BRMetadataImagePtr image;
            if (readChapterFrame(frame.payload, tag.version, chapter, image)) {
                chapters.append(chapter);
                if (image)
                    images.append(image);
            }
        }
    }
    sortByStart(chapters);
    sortByStart(images);
    // Assigned even when empty, so a tag without chapters clears the lists the asset held before.
    asset.chapters = chapters;
    asset.images = images;
}

bool readTagFromBytes(QByteArrayView bytes, BRMetadataAsset& asset) {
    const std::optional<Tag> tag = parseTag(bytes);
    if (!tag)
        return false;
    readTag(*tag, asset);
    return true;
}

} // namespace BRID3Reader
