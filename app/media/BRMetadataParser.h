#pragma once

#include "BRMetadataModel.h"
#include "Error.h"
#include "Url.h"

#include <QByteArray>
#include <QStringList>

#include <functional>
#include <memory>

// The one entry through which the application reads metadata: the tags, chapters and pictures
// of a media file (local or on a web server) or the chapters of a Podlove Simple Chapters
// document (bytes or an address). It picks the reader, refuses a few known media addresses, and
// tidies the chapters of a successful read. Driven from the main thread; the reading runs on a
// worker thread.
class BRMetadataParser : public std::enable_shared_from_this<BRMetadataParser> {
public:
    using Completion = std::function<void(bool success, const Error& error)>;

    static constexpr qint64 kMaximumDocumentBytes = 8 * 1024 * 1024;
    static constexpr double kDocumentTimeoutSeconds = 30;

    static std::shared_ptr<BRMetadataParser> withAssetURL(const Url& url);
    static std::shared_ptr<BRMetadataParser> withPSCURL(const Url& url);
    static std::shared_ptr<BRMetadataParser> withPSCData(const QByteArray& data);
    static std::shared_ptr<BRMetadataParser> withNoSource();

    const Url& assetURL() const { return m_assetURL; }
    const Url& pscURL() const { return m_pscURL; }
    const QByteArray& pscData() const { return m_pscData; }

    // Calls the completion once: on the main thread after a read, at once on the calling thread
    // when there is nothing to read (no source, or a refused address). On success metadataAsset()
    // holds the result; after a failure it stays as it was.
    void loadAsynchronously(Completion completion);
    const BRMetadataAsset& metadataAsset() const { return m_metadataAsset; }

    // The media addresses that are never read (prefixes of the URL's text).
    static QStringList URLBlacklist();

    // The whole read of a media file, blocking, for worker threads: false when it has no tags the
    // readers know or cannot be read. The chapters are tidied on success.
    static bool readAssetBlocking(const Url& url, BRMetadataAsset& asset, Error* error = nullptr);
    // The same for a chapter document's bytes.
    static bool readPSCBlocking(const QByteArray& data, BRMetadataAsset& asset, Error* error = nullptr);

private:
    BRMetadataParser() = default;
    void finish(bool success, const Error& error, const BRMetadataAsset& asset, const Completion& completion);

    Url m_assetURL;
    Url m_pscURL;
    QByteArray m_pscData;
    bool m_hasPSCData = false;
    BRMetadataAsset m_metadataAsset;
};
