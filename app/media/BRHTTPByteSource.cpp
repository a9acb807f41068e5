/*
 * Serves reads at any position of a web file by sending HTTP range requests, and separately
 * downloads a whole small resource in one go. A read is clipped to the known length, answered from
 * the single cached block when it lies wholly inside, and otherwise passed to fetch, which also
 * learns the file's length from the answer. The mutex stays locked during the request, so parallel
 * reads run one after another and size() waits for them.
 */
#include "BRHTTPByteSource.h"

#include "HVHTTPOperation.h"
#include "MediaLogging.h"

namespace {

bool isWebAddress(const Url& url) {
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

} // namespace

std::optional<QByteArray> fetchWebResource(const Url& url, qint64 maximumBytes, double timeoutSeconds) {
    if (!isWebAddress(url))
        return std::nullopt;
    HVHTTPOperation connection;
    connection.setTimeout(timeoutSeconds);
    connection.setLimitSize(quint64(maximumBytes));
    HVHTTPRequest request(url, timeoutSeconds);
    HVHTTPResponse response;
    Error error;
    std::optional<QByteArray> body = connection.sendSynchronousRequest(request, &response, &error);
    // The status is checked as well as the body, so the text of a 404 page is not handed out as
    // the resource.
    if (!body || error || response.statusCode() < 200 || response.statusCode() > 299) {
        qCWarning(lcMetadata) << "cannot fetch" << url.redactedString() << response.statusCode()
                              << error.toString();
        return std::nullopt;
    }
    return body;
}

BRHTTPByteSource::BRHTTPByteSource(Url url) : m_url(std::move(url)) {}

qint64 BRHTTPByteSource::size() const {
    QMutexLocker lock(&m_mutex);
    return m_size;
}

std::optional<QByteArray> BRHTTPByteSource::read(qint64 offset, qint64 length) {
    if (offset < 0 || length < 0)
        return std::nullopt;
    QMutexLocker lock(&m_mutex);
    // The length is -1 until an answer has told it. With 1000 bytes known, read(900, 200) is cut
    // to 100 bytes, read(1000, 10) gives an empty array and read(1001, 10) fails.
    if (m_size >= 0) {
        if (offset > m_size)
            return std::nullopt;
        length = std::min(length, m_size - offset);
    }
    if (length == 0)
        return QByteArray();
    // With 262144 bytes cached from offset 0, read(262000, 100) is a hit, while read(262100, 100)
    // runs past the end and fetches a new block starting at 262100.
    if (m_cachedOffset >= 0 && offset >= m_cachedOffset &&
        offset - m_cachedOffset + length <= m_cached.size())
        return m_cached.mid(offset - m_cachedOffset, length);
    const qint64 wanted = std::max(length, kBlockBytes);
    std::optional<QByteArray> bytes = fetch(offset, wanted);
    if (!bytes)
        return std::nullopt;
    if (wanted <= kBlockBytes) {
        m_cachedOffset = offset;
        m_cached = *bytes;
    }
    return bytes->left(length);
}

std::optional<QByteArray> BRHTTPByteSource::fetch(qint64 offset, qint64 length) {
    // Called with the mutex held, because it writes m_size. The last test keeps offset + length
    // from overflowing.
    if (!isWebAddress(m_url) || length <= 0 || offset > std::numeric_limits<qint64>::max() - length)
        return std::nullopt;
    HVHTTPOperation connection;
    connection.setTimeout(kTimeoutSeconds);
    // A server that ignores the range sends the whole file: never more than the range is accepted.
    connection.setLimitSize(quint64(length));
    HVHTTPRequest request(m_url, kTimeoutSeconds);
    // Both ends of a range are inclusive: 262144 bytes from offset 0 are asked for as
    // "bytes=0-262143".
    request.setValue(QByteArrayLiteral("bytes=") + QByteArray::number(offset) + '-' +
                         QByteArray::number(offset + length - 1),
                     QByteArrayLiteral("Range"));
    HVHTTPResponse response;
    Error error;
    std::optional<QByteArray> body = connection.sendSynchronousRequest(request, &response, &error);
    if (!body || error)
        return std::nullopt;
    if (response.statusCode() == 206) {
        // "bytes 0-99/1234": the total length after the slash.
        const QByteArray range = response.valueForHTTPHeaderField(QByteArrayLiteral("Content-Range"));
        const qsizetype slash = range.lastIndexOf('/');
        const qsizetype space = range.indexOf(' ');
        bool ok = false;
        const qint64 first =
            space >= 0 ? range.mid(space + 1, range.indexOf('-') - space - 1).toLongLong(&ok) : -1;
        // A range starting elsewhere would put wrong bytes at this offset, so it counts as a
        // failure.
        if (!ok || first != offset)
            return std::nullopt;
        // An unknown total, sent as "*", does not parse and leaves m_size as it was.
        if (slash >= 0) {
            const qint64 total = range.mid(slash + 1).toLongLong(&ok);
            if (ok && total >= 0)
                m_size = total;
        }
        return body->left(length);
    }
    // A 200 answer starts at byte 0, so it only serves a read from there. A body shorter than the
    // range is the whole file and gives its length; one that fills the range may have more behind
    // it.
    if (response.statusCode() == 200 && offset == 0) {
        if (body->size() < length)
            m_size = body->size();
        return body->left(length);
    }
    return std::nullopt;
}
