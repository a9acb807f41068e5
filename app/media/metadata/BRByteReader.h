/*
 * Walks a view of bytes with one cursor; the fixed-width readers all go through bigEndian() and
 * narrow its result. The reader and the views it hands out point into the caller's buffer, which
 * must outlive them. A copy of a reader has its own position, so it can look ahead without moving
 * the original.
 */
#pragma once

#include <QByteArrayView>

#include <optional>

// A read position over bytes that never reads outside them: every read checks the length against
// the bytes left (in 64 bits, so no declared size can wrap) and fails without moving on a short read.
class BRByteReader {
public:
    explicit BRByteReader(QByteArrayView data) : m_data(data) {}

    qint64 position() const { return m_position; }
    qint64 size() const { return m_data.size(); }
    qint64 remaining() const { return m_data.size() - m_position; }
    bool atEnd() const { return m_position >= m_data.size(); }
    // Compares with what is left instead of adding to the position, so a huge length cannot
    // overflow.
    bool canRead(qint64 length) const { return length >= 0 && length <= remaining(); }

    // The end itself is a valid target: over 10 bytes, 10 is accepted and 11 is refused.
    bool seek(qint64 position) {
        if (position < 0 || position > m_data.size())
            return false;
        m_position = position;
        return true;
    }
    bool skip(qint64 length) {
        if (!canRead(length))
            return false;
        m_position += length;
        return true;
    }
    std::optional<QByteArrayView> bytes(qint64 length) {
        if (!canRead(length))
            return std::nullopt;
        const QByteArrayView view = m_data.sliced(m_position, length);
        m_position += length;
        return view;
    }
    // This cannot fail: at the end it gives an empty view.
    QByteArrayView rest() {
        const QByteArrayView view = m_data.sliced(m_position);
        m_position = m_data.size();
        return view;
    }
    std::optional<quint64> bigEndian(int byteCount) {
        if (byteCount < 1 || byteCount > 8 || !canRead(byteCount))
            return std::nullopt;
        // The first byte ends up highest: 01 02 03 gives 0x010203.
        quint64 value = 0;
        for (int i = 0; i < byteCount; ++i)
            value = (value << 8) | quint8(m_data[m_position + i]);
        m_position += byteCount;
        return value;
    }
    std::optional<quint8> u8() {
        const auto v = bigEndian(1);
        return v ? std::optional<quint8>(quint8(*v)) : std::nullopt;
    }
    std::optional<quint16> u16() {
        const auto v = bigEndian(2);
        return v ? std::optional<quint16>(quint16(*v)) : std::nullopt;
    }
    std::optional<quint32> u24() {
        const auto v = bigEndian(3);
        return v ? std::optional<quint32>(quint32(*v)) : std::nullopt;
    }
    std::optional<quint32> u32() {
        const auto v = bigEndian(4);
        return v ? std::optional<quint32>(quint32(*v)) : std::nullopt;
    }
    std::optional<quint64> u64() { return bigEndian(8); }

private:
    QByteArrayView m_data;
    qint64 m_position = 0;
};
