#include "CDBase.h"

#include <QRandomGenerator>

#include <array>
#include <cstring>

QString CDBase::newUUIDString() {
    // A random (version 4) UUID, as QUuid::createUuid makes them, from the system's generator. A new
    // feed inserts thousands of objects at once: the random bytes are fetched for many at a time.
    constexpr int kPerFetch = 64;
    thread_local std::array<quint32, 4 * kPerFetch> pool;
    thread_local int used = kPerFetch;
    if (used == kPerFetch) {
        QRandomGenerator::system()->fillRange(pool.data(), pool.size());
        used = 0;
    }
    std::array<uchar, 16> bytes;
    std::memcpy(bytes.data(), pool.data() + 4 * used++, bytes.size());
    bytes[6] = uchar((bytes[6] & 0x0f) | 0x40); // version 4
    bytes[8] = uchar((bytes[8] & 0x3f) | 0x80); // the RFC 4122 variant
    static constexpr char kDigits[] = "0123456789ABCDEF";
    QString text(36, Qt::Uninitialized);
    QChar* out = text.data();
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            *out++ = QLatin1Char('-');
        *out++ = QLatin1Char(kDigits[bytes[size_t(i)] >> 4]);
        *out++ = QLatin1Char(kDigits[bytes[size_t(i)] & 0x0f]);
    }
    return text;
}

void CDBase::awakeFromInsert() {
    ManagedObject::awakeFromInsert();
    setUid(newUUIDString());
}

void CDBase::awakeFromFetch() {
    ManagedObject::awakeFromFetch();
    // A stored uid is never changed; one stored without gets one (saved by the next save).
    if (!attributeValue(UidAttribute).isValid())
        setUid(newUUIDString());
}

Url CDBase::urlAttribute(int index) const {
    const QVariant value = attributeValue(index);
    if (!value.isValid())
        return {};
    Url url(value.toString());
    return url.isValid() ? url : Url();
}

void CDBase::setUrlAttribute(int index, const Url& url) {
    setAttributeValue(index, url.isEmpty() ? QVariant() : QVariant(url.absoluteString()));
}
