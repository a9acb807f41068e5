/*
 * Serves byte ranges from memory or from a file on disk, cutting a range that runs past the end
 * down to what is there.
 */
#include "BRByteSource.h"

#include <QFile>
#include <QFileInfo>

std::optional<QByteArray> BRMemoryByteSource::read(qint64 offset, qint64 length) {
    // An offset equal to the size is accepted and gives an empty array.
    if (offset < 0 || length < 0 || offset > m_bytes.size())
        return std::nullopt;
    return m_bytes.mid(offset, std::min<qint64>(length, m_bytes.size() - offset));
}

BRFileByteSource::BRFileByteSource(QString path) : m_path(std::move(path)) {
    const QFileInfo info(m_path);
    // A path that is no regular file keeps the size -1, which makes read() fail.
    if (info.isFile())
        m_size = info.size();
}

std::optional<QByteArray> BRFileByteSource::read(qint64 offset, qint64 length) {
    if (m_size < 0 || offset < 0 || length < 0 || offset > m_size)
        return std::nullopt;
    // One handle per read, so reads from several threads never share a position.
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset))
        return std::nullopt;
    QByteArray bytes = file.read(std::min<qint64>(length, m_size - offset));
    if (bytes.isNull() && length > 0)
        return std::nullopt;
    return bytes;
}
