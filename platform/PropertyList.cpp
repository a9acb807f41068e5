/*
 * Converts between property-list bytes and QVariant trees by way of libplist's node tree. fromData
 * chooses the parser by the "bplist00" prefix, scans binary input before parsing it, and lets
 * toVariant copy the nodes recursively; toData builds nodes with toNode and serializes them. Nodes
 * and buffers from libplist are freed here once copied, so callers hold only Qt values. readFile
 * and writeFile add file access around these two.
 */
#include "PropertyList.h"

#include "AtomicFile.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <plist/plist.h>

#include <algorithm>

namespace {

// Seconds between 1970-01-01 and 2001-01-01, the property-list epoch.
constexpr qint64 kAppleEpochOffset = 978307200;
// Bounds the recursion of toVariant. The root has depth 0, so a node at depth 64 is still
// converted and one at 65 fails the whole document.
constexpr int kMaxDepth = 64;

// Reads size bytes, most significant first: 01 02 gives 258. Callers keep size at 8 or less, so no
// bits are shifted out, and check that the bytes lie inside the data.
quint64 bigEndian(const char* bytes, int size) {
    quint64 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes[i]);
    return value;
}

// libplist aborts the process (an assertion) when it hands out a key or string of a binary list
// whose UTF-16 text holds U+0000. Such a list is refused before libplist parses it. A list whose
// tables are malformed is left to libplist, which refuses it itself.
bool binaryListHasNulInText(const QByteArray& data) {
    constexpr qsizetype kTrailerSize = 32;
    const qsizetype size = data.size();
    // The smallest input has the 8-byte header and the 32-byte trailer; anything shorter has no
    // trailer to read.
    if (size < 8 + kTrailerSize)
        return false;
    const char* trailer = data.constData() + size - kTrailerSize;
    // In the trailer, byte 6 is the width of an offset-table entry, bytes 8 to 15 the object count
    // and bytes 24 to 31 the table's position.
    const int offsetSize = quint8(trailer[6]);
    const quint64 objectCount = bigEndian(trailer + 8, 8);
    const quint64 tableOffset = bigEndian(trailer + 24, 8);
    // Dividing the remaining space avoids the overflow that multiplying a huge object count could
    // cause. With 1000 bytes, a table at 900 and 2-byte entries, at most 50 objects are accepted.
    if (offsetSize < 1 || offsetSize > 8 || tableOffset >= quint64(size) ||
        objectCount > (quint64(size) - tableOffset) / quint64(offsetSize))
        return false;
    const char* table = data.constData() + tableOffset;
    for (quint64 i = 0; i < objectCount; ++i) {
        const quint64 offset = bigEndian(table + i * quint64(offsetSize), offsetSize);
        if (offset >= quint64(size))
            continue;
        const quint8 marker = quint8(data[qsizetype(offset)]);
        // A high nibble of 6 marks UTF-16 text and the low nibble is its length in units: 0x65
        // means 5 units, so 10 bytes. A low nibble of 15 means the length is stored separately.
        if ((marker & 0xF0) != 0x60)
            continue;
        quint64 units = marker & 0x0F;
        quint64 start = offset + 1;
        if (units == 0x0F) {
            // The length follows as an integer object: 0x1n and 2^n big-endian bytes.
            // A length that cannot be read here is not handed to libplist either.
            if (start >= quint64(size) || (quint8(data[qsizetype(start)]) & 0xF0) != 0x10)
                return true;
            // The low nibble is a power of two: 0x10 announces 1 byte, 0x11 two and 0x13 eight.
            // Wider lengths would not fit bigEndian.
            const int lengthSize = 1 << (quint8(data[qsizetype(start)]) & 0x0F);
            if (lengthSize > 8 || start + 1 + quint64(lengthSize) > quint64(size))
                return true;
            units = bigEndian(data.constData() + start + 1, lengthSize);
            start += 1 + quint64(lengthSize);
        }
        // Units are capped at the data size before doubling, so the sum cannot overflow, and the
        // end is capped so the scan stays inside the data.
        const quint64 end =
            std::min<quint64>(quint64(size), start + std::min<quint64>(units, quint64(size)) * 2);
        // Steps by whole units, so the bytes 01 00 00 41 do not count as a NUL although two zeros
        // are adjacent.
        for (quint64 at = start; at + 1 < end; at += 2)
            if (data[qsizetype(at)] == 0 && data[qsizetype(at + 1)] == 0)
                return true;
    }
    return false;
}

// Sets ok to false on failure and never back to true, so the caller must start it as true and one
// bad node deep down fails every level above it.
QVariant toVariant(plist_t node, int depth, bool* ok) {
    if (!node || depth > kMaxDepth) {
        *ok = false;
        return {};
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return bool(b);
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        // Integers are written as 64-bit two's complement, so a negative value reads back as one.
        return QVariant::fromValue<qint64>(qint64(v));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return d;
    }
    case PLIST_STRING: {
        // By its explicit length: libplist's own copy asserts on text it cannot measure with strlen.
        uint64_t length = 0;
        const char* s = plist_get_string_ptr(node, &length);
        return s ? QString::fromUtf8(s, qsizetype(length)) : QString();
    }
    case PLIST_DATA: {
        char* bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        // The byte array takes its own copy, so libplist's buffer can be freed right after.
        QByteArray data(bytes, qsizetype(length));
        free(bytes);
        return data;
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // libplist counts seconds from 2001, Qt from 1970: a stored 0 becomes 978307200000 ms.
        // Anything finer than a millisecond is dropped.
        const qint64 ms = (qint64(sec) + kAppleEpochOffset) * 1000 + usec / 1000;
        return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            list.append(toVariant(plist_array_get_item(node, i), depth + 1, ok));
            if (!*ok)
                return {};
        }
        return list;
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!key)
                break;
            map.insert(QString::fromUtf8(key), toVariant(value, depth + 1, ok));
            // The key is a separate allocation for each item, so it is freed before the failure
            // check can leave the loop.
            free(key);
            if (!*ok)
                break;
        }
        free(it);
        return *ok ? QVariant(map) : QVariant();
    }
    case PLIST_UID: {
        // A keyed archive's reference, in the form XML property lists write it.
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return QVariantMap{{QStringLiteral("CF$UID"), QVariant::fromValue<qint64>(qint64(v))}};
    }
    // Other node types become an invalid QVariant without failing the document.
    default:
        return {};
    }
}

plist_t toNode(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        // libplist stores integers as unsigned 64-bit; negative values round-trip by two's complement.
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        return plist_new_uint(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray data = value.toByteArray();
        return plist_new_data(data.constData(), uint64_t(data.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = value.toDateTime().toMSecsSinceEpoch() - kAppleEpochOffset * 1000;
        // Rounds down so that the microseconds are not negative: -1500 ms gives -2 s and 500000
        // µs, where plain division would give -1 s and a negative rest.
        const qint64 sec = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
        return plist_new_date(int32_t(sec), int32_t((ms - sec * 1000) * 1000));
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        // The array owns the nodes appended to it, as a dictionary owns its items, so freeing the
        // root in toData frees the whole tree.
        plist_t array = plist_new_array();
        for (const QVariant& item : value.toList())
            plist_array_append_item(array, toNode(item));
        return array;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        plist_t dict = plist_new_dict();
        // Going through a map sorts the keys, so a QVariantHash is written in a stable order too.
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            plist_dict_set_item(dict, it.key().toUtf8().constData(), toNode(it.value()));
        return dict;
    }
    default:
        return plist_new_string(value.toString().toUtf8().constData());
    }
}

} // namespace

namespace PropertyList {

QVariant fromData(const QByteArray& data, Error* error) {
    plist_t root = nullptr;
    if (data.startsWith("bplist00")) {
        if (!binaryListHasNulInText(data))
            plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    } else if (!data.isEmpty()) {
        plist_from_xml(data.constData(), uint32_t(data.size()), &root);
    }
    // Stays false when the input was empty, refused by the scan or rejected by the parser, which
    // all leave root null.
    bool ok = root != nullptr;
    QVariant value = ok ? toVariant(root, 0, &ok) : QVariant();
    if (root)
        plist_free(root);
    if (!ok) {
        if (error)
            *error = Error(kBrimletErrorDomain, 0, QStringLiteral("The property list could not be read."));
        return {};
    }
    return value;
}

QByteArray toData(const QVariant& value, Format format) {
    plist_t root = toNode(value);
    char* out = nullptr;
    uint32_t length = 0;
    if (format == Format::Binary)
        plist_to_bin(root, &out, &length);
    else
        plist_to_xml(root, &out, &length);
    QByteArray data(out, qsizetype(length));
    free(out);
    plist_free(root);
    return data;
}

QVariant readFile(const QString& path, Error* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = Error(kBrimletErrorDomain, 0, QStringLiteral("The file could not be opened."));
        return {};
    }
    return fromData(file.readAll(), error);
}

// The list is fully serialized in memory before the file is touched.
bool writeFile(const QString& path, const QVariant& value, Format format, Error* error) {
    return AtomicFile::write(path, toData(value, format), error);
}

} // namespace PropertyList
