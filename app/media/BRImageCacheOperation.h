#pragma once

#include "Error.h"
#include "HVHTTPOperation.h"
#include "Url.h"

#include <QImage>
#include <QMutex>

#include <atomic>
#include <functional>
#include <memory>

// Loads one artwork image at one size for the artwork cache: from the memory cache, the JPEG file
// of the disk cache, the artwork image server (which answers the picture already scaled), or the
// image URL itself (scaled and cropped to a square here); size 0 or less is the full-size picture,
// which skips the server. What it fetched is written to the disk cache, kept in the memory cache
// and handed to the end block on the main thread; a cancelled operation reports nothing.
//
// Made with std::make_shared: the report to the main thread keeps the operation alive.
class BRImageCacheOperation : public HVHTTPOperation,
                              public std::enable_shared_from_this<BRImageCacheOperation> {
    Q_OBJECT
public:
    using DidEndBlock = std::function<void(const QImage& image, const Error& error)>;

    // The largest answer accepted from the image server or the image URL.
    static constexpr quint64 kMaximumImageBytes = 32 * 1024 * 1024;
    // Request time-outs, in seconds without any transfer.
    static constexpr double kServerTimeout = 30;
    static constexpr double kImageURLTimeout = 10;

    BRImageCacheOperation(const Url& url, int size, bool grayscale);
    ~BRImageCacheOperation() override;

    Url url() const;
    void setUrl(const Url& url);
    int size() const { return m_size.load(); }
    void setSize(int size) { m_size = size; }
    bool grayscale() const { return m_grayscale.load(); }
    void setGrayscale(bool grayscale) { m_grayscale = grayscale; }
    // The requester, compared by identity when its operations are cancelled; never dereferenced.
    const void* sender() const { return m_sender.load(); }
    void setSender(const void* sender) { m_sender = sender; }
    DidEndBlock didEndBlock() const;
    void setDidEndBlock(DidEndBlock block);

    // At least 4 bytes, beginning with FF D8 and ending with FF D9.
    static bool isJPEGValid(const QByteArray& data);

protected:
    void main() override;

private:
    void _processWithCacheKey(const QString& cacheKey);
    void _processScaledWithCacheKey(const QString& cacheKey, int scaledSize);
    void _writeJPGImage(const QImage& image, const QString& path);
    void _cacheImage(const QImage& image, const QString& cacheKey);
    void _sendCompletionBlockImage(const QImage& image, const Error& error);

    // Sends a GET with the time-out through the blocking send; the body of a final answer, or
    // nothing with the error.
    std::optional<QByteArray> fetch(const Url& url, double timeout, Error* error);

    mutable QMutex m_mutex;
    Url m_url;
    DidEndBlock m_didEndBlock;
    std::atomic<int> m_size;
    std::atomic<bool> m_grayscale;
    std::atomic<const void*> m_sender{nullptr};
};
