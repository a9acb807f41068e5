#pragma once

#include "BRByteSource.h"
#include "Url.h"

#include <QMutex>

// A media file on a web server read by byte ranges (http and https only), for the tags and
// chapters of an episode that plays as a stream. Blocking: worker threads only. Reads are
// rounded up to whole blocks and the last block is kept, so the many small reads of a tag
// parser cost few requests.
class BRHTTPByteSource : public BRByteSource {
public:
    static constexpr qint64 kBlockBytes = 256 * 1024;
    static constexpr double kTimeoutSeconds = 30;

    explicit BRHTTPByteSource(Url url);
    qint64 size() const override;
    std::optional<QByteArray> read(qint64 offset, qint64 length) override;
    QString name() const override { return m_url.redactedString(); }

private:
    std::optional<QByteArray> fetch(qint64 offset, qint64 length);

    Url m_url;
    mutable QMutex m_mutex;
    qint64 m_size = -1;
    qint64 m_cachedOffset = -1;
    QByteArray m_cached;
};

// The whole resource at an http or https address, at most maximumBytes, within the timeout;
// nothing for any other scheme, an error status or a failed fetch. Worker threads only.
std::optional<QByteArray> fetchWebResource(const Url& url, qint64 maximumBytes, double timeoutSeconds);
