/*
 * Each builder returns a QByteArray, and the larger ones nest the smaller, so a length field is
 * worked out from bytes that are already finished. On the ID3 side, text payloads go into frame(),
 * frames go into a chapter payload or straight into tag(), and the MPEG audio is appended behind
 * the tag. On the MP4 side, mp4() builds its movie header twice, because the sample offsets inside
 * it depend on its own length. Ids, ranges and matching versions are not checked: the caller keeps
 * them right, which also lets tests pass in broken payloads.
 */
#pragma once

// Small media files built by the tests: ID3v2 tags with chapter frames, MPEG audio frames and
// MP4 boxes with iTunes tags and QuickTime chapter tracks.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace fixtures {

// Fills the array from its last byte backwards, so the most significant byte comes first: be(329,
// 4) gives 00 00 01 49. Bits that do not fit in the given number of bytes are dropped silently, so
// the caller must pick a wide enough field.
inline QByteArray be(quint64 value, int bytes) {
    QByteArray out(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        out[i] = char(value & 0xFF);
    return out;
}

// Puts seven bits in each byte and leaves the top bit clear. 201 is 1 * 128 + 73 and comes out as
// 00 00 01 49. Four bytes hold 28 bits, so a size above 0x0FFFFFFF loses its high bits.
inline QByteArray synchsafe(quint32 value) {
    QByteArray out(4, '\0');
    for (int i = 3; i >= 0; --i, value >>= 7)
        out[i] = char(value & 0x7F);
    return out;
}

// ---- ID3 ----

// A frame of version 2.3 (plain size) or 2.4 (synchsafe size); version 2.2 frames have three-letter
// ids and three-byte sizes.
inline QByteArray frame(const QByteArray& id, const QByteArray& payload, int version = 3) {
    // A 2.2 header is six bytes long and has no flags; the later versions have ten, the last two
    // being flags. The size counts the payload alone in both.
    if (version == 2)
        return id + be(quint64(payload.size()), 3) + payload;
    // Payloads under 128 bytes get the same size bytes in 2.3 and 2.4, so a test that must tell
    // the two apart needs a longer one.
    return id + (version == 4 ? synchsafe(quint32(payload.size())) : be(quint64(payload.size()), 4)) +
           QByteArray(2, '\0') + payload;
}

// The leading zero byte names the encoding. No terminator follows the text: the frame's size alone
// ends it.
inline QByteArray latin1Text(const QString& text) {
    return QByteArray(1, '\0') + text.toLatin1();
}
inline QByteArray utf8Text(const QString& text) {
    return QByteArray(1, '\3') + text.toUtf8();
}
// Encoding byte 1, then the byte order mark FF FE, so each unit goes out low byte first: 'h'
// becomes 68 00. The loop walks UTF-16 units, so a character outside the basic plane is written as
// its two surrogates.
inline QByteArray utf16Text(const QString& text) {
    QByteArray out("\x01\xFF\xFE", 3);
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// The size in the header counts frames and padding but not the ten header bytes. The version given
// here sets only the header byte; the frames must have been built with the same one, or their
// headers will not match the tag.
inline QByteArray tag(const QByteArray& frames, int version = 3, int padding = 64) {
    const QByteArray body = frames + QByteArray(padding, '\0');
    return QByteArray("ID3") + char(version) + '\0' + '\0' + synchsafe(quint32(body.size())) + body;
}

// The element id ends with a zero byte, then come sixteen fixed bytes before the nested frames:
// two times in milliseconds and two byte offsets. Offsets of all FF mean, by the chapter frame
// standard, that the times are to be used instead.
inline QByteArray chapterPayload(const QByteArray& elementId, quint32 startMs, quint32 endMs,
                                 const QByteArray& nested) {
    return elementId + '\0' + be(startMs, 4) + be(endMs, 4) + QByteArray(4, '\xFF') + QByteArray(4, '\xFF') +
           nested;
}

// The second argument carries the encoding in its first byte and the description with its
// terminator in the rest. The default of two zero bytes is thus Latin-1 with an empty description;
// an empty UTF-16 one needs three bytes, as its terminator is two long. An empty argument writes
// no terminator at all.
inline QByteArray picturePayload(const QByteArray& picture,
                                 const QByteArray& encodingAndDescription = QByteArray(2, '\0'),
                                 const QByteArray& mime = "image/png") {
    // encoding byte + mime + 0 + picture type + description + terminator, then the bytes.
    const char encoding = encodingAndDescription.isEmpty() ? '\0' : encodingAndDescription[0];
    return QByteArray(1, encoding) + mime + '\0' + '\x03' + encodingAndDescription.mid(1) + picture;
}

inline QByteArray pngPicture(const QColor& color = Qt::red, int width = 8, int height = 8) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

inline QByteArray jpegPicture(const QColor& color = Qt::blue, int width = 16, int height = 16) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// MPEG-1 Layer III frames, 128 kbit/s at 44.1 kHz, silent: enough for a demuxer to call it MP3.
inline QByteArray mpegFrames(int count) {
    // 144 * 128000 / 44100 is 417.96, cut to 417 because the header's padding bit is clear. With
    // another length the next sync word would not be where a demuxer looks for it. Each frame
    // stands for 1152 samples, about 26 ms.
    QByteArray frameBytes(417, '\0');
    frameBytes[0] = char(0xFF);
    frameBytes[1] = char(0xFB);
    frameBytes[2] = char(0x90);
    frameBytes[3] = char(0x00);
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += frameBytes;
    return out;
}

// A null title, label or link leaves its frame out of the chapter, while an empty but non-null
// string still writes a frame with only the encoding byte or nothing in it.
struct Chapter {
    quint32 startMs;
    quint32 endMs;
    QString title;
    QString label;
    QString link;
    QByteArray picture;
};

inline QByteArray chapterFrame(const QByteArray& elementId, const Chapter& c, int version = 3) {
    QByteArray nested;
    if (!c.title.isNull())
        nested += frame("TIT2", latin1Text(c.title), version);
    if (!c.label.isNull())
        nested += frame("TIT3", latin1Text(c.label), version);
    if (!c.link.isNull())
        nested += frame("WOAF", c.link.toLatin1(), version);
    // The MIME type is left at its default, so a picture given through Chapter is labelled
    // image/png whatever its bytes are.
    if (!c.picture.isEmpty())
        nested += frame("APIC", picturePayload(c.picture), version);
    return frame("CHAP", chapterPayload(elementId, c.startMs, c.endMs, nested), version);
}

// An MP3 with podcast tags and chapter frames.
inline QByteArray mp3(const QList<Chapter>& chapters,
                      const QString& feedURL = QStringLiteral("https://example.org/feed.xml"),
                      const QString& guid = QStringLiteral("episode-1"), int frames = 40) {
    QByteArray body = frame("TIT2", latin1Text(QStringLiteral("Episode One"))) +
                      frame("TPE1", latin1Text(QStringLiteral("The Author"))) +
                      frame("TALB", latin1Text(QStringLiteral("The Podcast"))) +
                      frame("TDRL", latin1Text(QStringLiteral("2024-03-05T10:00:00Z")));
    if (!feedURL.isNull())
        body += frame("WFED", QByteArray(1, '\0') + feedURL.toLatin1() + '\0');
    if (!guid.isNull())
        body += frame("TGID", latin1Text(guid));
    // Numbered ids (chp0, chp1) keep the chapters distinct. They are written in list order, not by
    // time, so a caller can test sorting.
    for (int i = 0; i < chapters.size(); ++i)
        body += chapterFrame("chp" + QByteArray::number(i), chapters[i]);
    return tag(body) + mpegFrames(frames);
}

// ---- MP4 ----

inline QByteArray box(const char* type, const QByteArray& body) {
    return be(quint64(body.size() + 8), 4) + QByteArray(type, 4) + body;
}
inline QByteArray fullBox(const char* type, const QByteArray& body, int version = 0) {
    return box(type, QByteArray(1, char(version)) + QByteArray(3, '\0') + body);
}
inline QByteArray dataAtom(quint32 type, const QByteArray& value) {
    return box("data", be(type, 4) + be(0, 4) + value);
}
// An item is a box around a "data" box: the text "Hi" makes a data box of 8 + 8 + 2 = 18 bytes and
// an item of 26.
inline QByteArray textItem(const char* code, const QString& text) {
    return box(code, dataAtom(1, text.toUtf8()));
}

struct Sample {
    quint32 duration; // in the track's timescale
    QByteArray bytes;
};

// A text chapter sample: length, text, and optionally an "href" box.
inline QByteArray textSample(const QString& text, const QString& href = {}) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out = be(quint64(utf8.size()), 2) + utf8;
    if (!href.isNull()) {
        const QByteArray url = href.toUtf8();
        // The two numbers before the URL are the stretch of text it covers, here from 0 to the
        // end, counted in UTF-8 bytes. The URL's length has a single byte, so a URL must stay
        // within 255 bytes.
        out += box("href", be(0, 2) + be(quint64(utf8.size()), 2) + char(url.size()) + url + '\0');
    }
    return out;
}

// The handler and sample entry must be four characters long, as exactly four bytes are copied. The
// sizes matter for picture tracks, and a pixelAspectH of 0 leaves the pixel aspect box out.
struct Track {
    quint32 id;
    const char* handler;     // "soun", "text", "vide"
    const char* sampleEntry; // "mp4a", "text", "jpeg", "avc1"
    quint32 timescale;
    QList<Sample> samples;
    QList<quint32> chapterTracks;
    quint16 width = 0, height = 0;
    quint32 pixelAspectH = 0, pixelAspectV = 0;
};

// A movie whose samples follow it in one mdat; each track's samples are one chunk each.
inline QByteArray mp4(const QList<Track>& tracks, const QByteArray& ilstItems, quint32 movieTimescale = 1000,
                      quint32 movieDuration = 600000) {
    // Lay the sample bytes out first, to know their offsets once the moov length is known.
    auto build = [&](quint64 mdatStart) {
        QByteArray traks;
        // The 8 skips the mdat header. From here the offset runs on through all tracks, so the
        // samples must later be joined in this same track and sample order.
        quint64 offset = mdatStart + 8;
        for (const Track& t : tracks) {
            QByteArray stsdEntry;
            if (QByteArray(t.handler) == "vide") {
                QByteArray visual = QByteArray(6, '\0') + be(1, 2) + QByteArray(16, '\0') + be(t.width, 2) +
                                    be(t.height, 2) + be(0x00480000, 4) + be(0x00480000, 4) + be(0, 4) +
                                    be(1, 2) + QByteArray(32, '\0') + be(0x18, 2) + be(0xFFFF, 2);
                if (t.pixelAspectH)
                    visual += box("pasp", be(t.pixelAspectH, 4) + be(t.pixelAspectV, 4));
                stsdEntry = box(t.sampleEntry, visual);
            } else if (QByteArray(t.handler) == "soun") {
                // The rate is 16.16 fixed point: 44100 << 16 is 2890137600, which fits 32 bits
                // only unsigned, hence the u. It stays 44100 whatever the track's timescale is.
                stsdEntry = box(t.sampleEntry, QByteArray(6, '\0') + be(1, 2) + QByteArray(8, '\0') +
                                                   be(2, 2) + be(16, 2) + be(0, 4) + be(44100u << 16, 4));
            } else {
                stsdEntry = box(t.sampleEntry, QByteArray(6, '\0') + be(1, 2) + QByteArray(40, '\0'));
            }
            QByteArray stts, stsz, stco;
            for (const Sample& s : t.samples) {
                stts += be(1, 4) + be(s.duration, 4);
                stsz += be(quint64(s.bytes.size()), 4);
                stco += be(offset, 4);
                offset += quint64(s.bytes.size());
            }
            quint64 total = 0;
            for (const Sample& s : t.samples)
                total += s.duration;
            // The single stsc entry says one sample per chunk from chunk 1 on, so stco has one
            // offset for each sample. The leading 0 in stsz says that sizes differ and a table
            // follows.
            const QByteArray stbl =
                box("stbl", fullBox("stsd", be(1, 4) + stsdEntry) +
                                fullBox("stts", be(quint64(t.samples.size()), 4) + stts) +
                                fullBox("stsc", be(1, 4) + be(1, 4) + be(1, 4) + be(1, 4)) +
                                fullBox("stsz", be(0, 4) + be(quint64(t.samples.size()), 4) + stsz) +
                                fullBox("stco", be(quint64(t.samples.size()), 4) + stco));
            const QByteArray minf = box("minf", stbl);
            const QByteArray mdia =
                box("mdia",
                    fullBox("mdhd", be(0, 4) + be(0, 4) + be(t.timescale, 4) + be(total, 4) + be(0, 4)) +
                        fullBox("hdlr", be(0, 4) + QByteArray(t.handler, 4) + QByteArray(12, '\0') + '\0') +
                        minf);
            QByteArray tref;
            if (!t.chapterTracks.isEmpty()) {
                QByteArray ids;
                for (quint32 id : t.chapterTracks)
                    ids += be(id, 4);
                tref = box("tref", box("chap", ids));
            }
            const QByteArray tkhd =
                fullBox("tkhd",
                        be(0, 4) + be(0, 4) + be(t.id, 4) + be(0, 4) + be(total, 4) + QByteArray(8, '\0') +
                            QByteArray(8, '\0') +
                            QByteArray::fromHex(
                                "000100000000000000000000000000000001000000000000000000000000000040000000") +
                            be(quint64(t.width) << 16, 4) + be(quint64(t.height) << 16, 4),
                        0);
            traks += box("trak", tkhd + tref + mdia);
        }
        // The last field is the next free track id, which holds when the tracks are numbered from
        // 1 without gaps.
        const QByteArray mvhd = fullBox(
            "mvhd", be(0, 4) + be(0, 4) + be(movieTimescale, 4) + be(movieDuration, 4) + be(0x00010000, 4) +
                        be(0x0100, 2) + QByteArray(10, '\0') +
                        QByteArray::fromHex(
                            "000100000000000000000000000000000001000000000000000000000000000040000000") +
                        QByteArray(24, '\0') + be(quint64(tracks.size() + 1), 4));
        QByteArray udta;
        if (!ilstItems.isNull())
            udta =
                box("udta",
                    fullBox("meta",
                            fullBox("hdlr", be(0, 4) + QByteArray("mdirappl") + QByteArray(9, '\0')).mid(0) +
                                box("ilst", ilstItems)));
        return box("moov", mvhd + traks + udta);
    };
    const QByteArray ftyp = box("ftyp", QByteArray("M4A ") + be(0, 4) + QByteArray("M4A mp42isom"));
    // The first pass serves only to learn the length. Offsets are four bytes wide whatever their
    // value, so the second moov is just as long and the offsets written into it are right.
    const QByteArray firstMoov = build(0);
    const QByteArray moov = build(quint64(ftyp.size() + firstMoov.size()));
    QByteArray samples;
    for (const Track& t : tracks)
        for (const Sample& s : t.samples)
            samples += s.bytes;
    return ftyp + moov + box("mdat", samples);
}

inline QByteArray podcastItems() {
    // A hex escape takes in every hex digit after it, so "\xA9" is closed before "ART", "alb" and
    // "day", which begin with one. "nam" does not and can follow directly.
    return textItem("\xA9nam", QStringLiteral("Movie Episode")) +
           textItem("\xA9"
                    "ART",
                    QStringLiteral("Movie Author")) +
           textItem("\xA9"
                    "alb",
                    QStringLiteral("Movie Podcast")) +
           textItem("desc", QStringLiteral("A subtitle")) +
           textItem("\xA9"
                    "day",
                    QStringLiteral("2024-02-01T08:00:00Z")) +
           textItem("ldes", QStringLiteral("Long notes")) + box("egid", dataAtom(0, "movie-guid-7")) +
           box("purl", dataAtom(0, "https://example.org/movie.xml")) +
           box("pcst", dataAtom(21, QByteArray(1, '\1')));
}

} // namespace fixtures
