/*
 * Works out how long an MPEG audio stream plays from one window of bytes at its start. An offset
 * that holds 0xFF goes through parse, which turns the 32-bit header into rates and a frame size.
 * duration then prefers a stored frame count and otherwise estimates from the bit rate.
 * looksLikeFrame uses the same parse, so both agree on what a valid header is.
 */
#include "BRMPEGAudio.h"

#include "BRByteReader.h"

namespace BRMPEGAudio {

namespace {

struct Header {
    int version = 0; // 1, 2 or 25 (MPEG 2.5)
    int layer = 0;
    int bitrate = 0; // kbit/s
    int sampleRate = 0;
    int samplesPerFrame = 0;
    bool mono = false;
};

// The eleven highest bits must all be set. For example, 0xFFFB9000 gives version 1, layer 3, 128
// kbit/s, 44100 Hz and not mono.
std::optional<Header> parse(quint32 h) {
    if ((h & 0xFFE00000u) != 0xFFE00000u)
        return std::nullopt;
    Header header;
    const int versionBits = (h >> 19) & 3, layerBits = (h >> 17) & 3, bitrateIndex = (h >> 12) & 15,
              rateIndex = (h >> 10) & 3;
    // Besides refusing reserved values, this keeps the table lookups below in range: bitrateIndex
    // stays within 1 to 14, rateIndex within 0 to 2 and layer within 1 to 3.
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;
    header.version = versionBits == 3 ? 1 : (versionBits == 2 ? 2 : 25);
    header.layer = 4 - layerBits;
    static const int rates[3] = {44100, 48000, 32000};
    // The table holds the version 1 rates; version 2 halves them and 2.5 quarters them, so 44100
    // becomes 22050 or 11025.
    header.sampleRate = rates[rateIndex] / (header.version == 1 ? 1 : (header.version == 2 ? 2 : 4));
    static const int v1[3][15] = {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
                                  {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
                                  {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
    static const int v2[2][15] = {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
                                  {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
    header.bitrate = header.version == 1 ? v1[header.layer - 1][bitrateIndex]
                                         : v2[header.layer == 1 ? 0 : 1][bitrateIndex];
    header.samplesPerFrame =
        header.layer == 1 ? 384 : (header.layer == 3 && header.version != 1 ? 576 : 1152);
    header.mono = ((h >> 6) & 3) == 3;
    return header;
}

// A first frame that starts beyond this window is not found, and the duration is then invalid.
constexpr qint64 kSearchBytes = 64 * 1024;

} // namespace

bool looksLikeFrame(QByteArrayView bytes) {
    BRByteReader reader(bytes);
    const auto h = reader.u32();
    return h && parse(*h).has_value();
}

MediaTime duration(const std::shared_ptr<BRByteSource>& source, qint64 audioStart) {
    const std::optional<QByteArray> window = source->read(audioStart, kSearchBytes);
    if (!window)
        return MediaTime::invalid();
    // The first offset where a frame header is followed by another one where its length says.
    for (qsizetype i = 0; i + 4 <= window->size(); ++i) {
        if (quint8(window->at(i)) != 0xFF)
            continue;
        // The loop condition leaves at least four bytes from i, so u32 has a value to dereference.
        BRByteReader reader(QByteArrayView(*window).sliced(i));
        const std::optional<Header> header = parse(*reader.u32());
        if (!header)
            continue;
        const QByteArrayView frame = QByteArrayView(*window).sliced(i);
        // A Xing or Info header sits after the side information; VBRI at 32 bytes past it.
        const int side = header->version == 1 ? (header->mono ? 17 : 32) : (header->mono ? 9 : 17);
        qint64 frames = -1;
        for (const char* tagName : {"Xing", "Info"}) {
            if (frame.size() >= 4 + side + 12 && frame.sliced(4 + side, 4) == QByteArrayView(tagName, 4)) {
                BRByteReader xing(frame.sliced(4 + side + 4));
                const quint32 flags = *xing.u32();
                // The count is there only when the lowest flag bit is set; otherwise frames stays
                // -1 and the next method is tried.
                if (flags & 1)
                    frames = *xing.u32();
            }
        }
        // The count ends 18 bytes after the start of the tag, hence the size test before the
        // unchecked read.
        if (frames < 0 && frame.size() >= 36 + 18 && frame.sliced(36, 4) == QByteArrayView("VBRI", 4)) {
            BRByteReader vbri(frame.sliced(36 + 4 + 6 + 4));
            frames = *vbri.u32();
        }
        if (frames >= 0 && header->sampleRate > 0)
            return MediaTime::make(frames * header->samplesPerFrame, header->sampleRate);
        const qint64 size = source->size();
        if (size < 0 || header->bitrate <= 0)
            return MediaTime::invalid();
        // Bytes before the frame are not audio, nor is a 128-byte ID3v1 tag at the end. With
        // 1,600,000 bytes left at 128 kbit/s the result is 100,000,000 microseconds, or 100
        // seconds.
        qint64 audioBytes = size - audioStart - i;
        if (size >= 128)
            if (const std::optional<QByteArray> tail = source->read(size - 128, 3); tail && *tail == "TAG")
                audioBytes -= 128;
        // Microseconds: bytes * 8 bits / (kbit/s * 1000) seconds.
        return MediaTime::make(std::max<qint64>(0, audioBytes) * 8000 / header->bitrate, 1000000);
    }
    return MediaTime::invalid();
}

} // namespace BRMPEGAudio
