/*
 * Reads tags, chapters and pictures from a media address or a chapter document on a thread-pool
 * thread and hands the outcome back on the main thread. A factory function records one source, and
 * loadAsynchronously picks the path from it, with chapter documents ahead of media. The worker
 * fills a local BRMetadataAsset through the blocking readers and does not touch the members.
 * finish, queued to the main thread, is where m_metadataAsset is written, so no lock guards it.
 * The blocking readers are static and can be called without a parser.
 */
#include "BRMetadataParser.h"

#include "BRContainerFacts.h"
#include "BRHTTPByteSource.h"
#include "BRID3Reader.h"
#include "BRMPEGAudio.h"
#include "BRMetadataReading.h"
#include "BRPSCReader.h"
#include "MediaLogging.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace {

const QString kErrorDomain = QStringLiteral("BrimletErrorDomain");

// The queued connection makes the work wait for the main event loop even when the caller is
// already on the main thread, so it never runs inside this call.
void onMainThread(std::function<void()> work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

// Compares by plain, case-sensitive text prefix, so an entry that ends in a slash refuses
// everything below that folder.
bool isRefused(const Url& url) {
    const QString text = url.absoluteString();
    for (const QString& prefix : BRMetadataParser::URLBlacklist())
        if (text.startsWith(prefix))
            return true;
    return false;
}

} // namespace

std::shared_ptr<BRMetadataParser> BRMetadataParser::withAssetURL(const Url& url) {
    std::shared_ptr<BRMetadataParser> parser(new BRMetadataParser());
    parser->m_assetURL = url;
    return parser;
}

std::shared_ptr<BRMetadataParser> BRMetadataParser::withPSCURL(const Url& url) {
    std::shared_ptr<BRMetadataParser> parser(new BRMetadataParser());
    parser->m_pscURL = url;
    return parser;
}

std::shared_ptr<BRMetadataParser> BRMetadataParser::withPSCData(const QByteArray& data) {
    std::shared_ptr<BRMetadataParser> parser(new BRMetadataParser());
    parser->m_pscData = data;
    // The flag records that bytes were given at all: an empty document still goes to the chapter
    // reader instead of counting as no source.
    parser->m_hasPSCData = true;
    return parser;
}

std::shared_ptr<BRMetadataParser> BRMetadataParser::withNoSource() {
    return std::shared_ptr<BRMetadataParser>(new BRMetadataParser());
}

QStringList BRMetadataParser::URLBlacklist() {
    // Media known to carry broken tags that once stalled the reader.
    static const QStringList prefixes{
        QStringLiteral("http://media.brimlet.invalid/broken-tags/episode-001.mp3"),
        QStringLiteral("http://media.brimlet.invalid/broken-tags/"),
        QStringLiteral("http://cdn.brimlet.invalid/legacy-enhanced/"),
    };
    return prefixes;
}

// The error is set only when the source is unreadable; an unsupported scheme or missing tags
// return false and leave it untouched. The asset may already hold the address and duration by
// then, so callers must go by the return value.
bool BRMetadataParser::readAssetBlocking(const Url& url, BRMetadataAsset& asset, Error* error) {
    asset.assetURL = url;
    std::shared_ptr<BRByteSource> source;
    // An address without a scheme is taken as a plain local path.
    if (url.isFileUrl() || url.scheme().isEmpty()) {
        const QString path = url.isFileUrl() ? url.toLocalFile() : url.string();
        source = std::make_shared<BRFileByteSource>(path);
        const QByteArray head = source->read(0, 16).value_or(QByteArray());
        const qint64 tagLength = BRID3Reader::tagLength(head);
        // Either sign marks the file as MP3: a leading ID3 tag, or an audio frame right at the
        // start. The tag length goes along to the duration, since the first frame comes after the
        // tag.
        if (tagLength > 0 || BRMPEGAudio::looksLikeFrame(head)) {
            // MP3: the length from the first frame; a picture in the tag is never video.
            asset.duration = BRMPEGAudio::duration(source, tagLength);
        } else {
            const BRContainerFacts facts = BRContainerFacts::readFile(path);
            asset.duration = facts.duration;
            asset.video = facts.video;
            asset.pictureSize = facts.pictureSize;
        }
    } else if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        // A stream: the player knows its length; only the tags are read, by ranges.
        source = std::make_shared<BRHTTPByteSource>(url);
    } else {
        return false;
    }
    switch (BRMetadataReading::readTags(source, asset)) {
    case BRMetadataReading::Outcome::Read:
        BRMetadataReading::postFlight(asset);
        return true;
    case BRMetadataReading::Outcome::NoKnownTags:
        return false;
    case BRMetadataReading::Outcome::Unreadable:
        if (error)
            *error = Error(kErrorDomain, 0, QStringLiteral("The media file cannot be read."));
        return false;
    }
    return false;
}

bool BRMetadataParser::readPSCBlocking(const QByteArray& data, BRMetadataAsset& asset, Error* error) {
    BRPSCReader::Result result = BRPSCReader::read(data);
    // Chapters and images are copied out before the success check, so a direct caller sees
    // whatever the reader returned even when the result is false; finish drops it in that case.
    asset.chapters = result.chapters;
    asset.images = result.images;
    if (!result.success) {
        if (error)
            *error = Error(kErrorDomain, 0, result.error);
        return false;
    }
    BRMetadataReading::postFlight(asset);
    return true;
}

void BRMetadataParser::finish(bool success, const Error& error, const BRMetadataAsset& asset,
                              const Completion& completion) {
    // The asset is stored before the completion runs, so the completion can already read
    // metadataAsset().
    if (success)
        m_metadataAsset = asset;
    if (completion)
        completion(success, error);
}

void BRMetadataParser::loadAsynchronously(Completion completion) {
    // The lambdas share ownership of the parser, which keeps it alive until finish has run even if
    // the caller lets go of it at once.
    std::shared_ptr<BRMetadataParser> self = shared_from_this();
    if (m_hasPSCData || !m_pscURL.isEmpty()) {
        const QByteArray data = m_pscData;
        // Given bytes win over an address: the empty address tells the worker that there is
        // nothing to fetch.
        const Url address = m_hasPSCData ? Url() : m_pscURL;
        QThreadPool::globalInstance()->start([self, data, address, completion] {
            QByteArray document = data;
            if (!address.isEmpty()) {
                const std::optional<QByteArray> fetched =
                    fetchWebResource(address, kMaximumDocumentBytes, kDocumentTimeoutSeconds);
                if (!fetched) {
                    const Error error(kErrorDomain, 0,
                                      QStringLiteral("The chapter document cannot be loaded."));
                    onMainThread([self, error, completion] { self->finish(false, error, {}, completion); });
                    return;
                }
                document = *fetched;
            }
            BRMetadataAsset asset;
            Error error;
            const bool success = readPSCBlocking(document, asset, &error);
            onMainThread([self, success, error, asset, completion] {
                self->finish(success, error, asset, completion);
            });
        });
        return;
    }
    if (m_assetURL.isEmpty() || isRefused(m_assetURL)) {
        if (completion)
            completion(false, Error());
        return;
    }
    const Url url = m_assetURL;
    QThreadPool::globalInstance()->start([self, url, completion] {
        BRMetadataAsset asset;
        Error error;
        const bool success = readAssetBlocking(url, asset, &error);
        onMainThread(
            [self, success, error, asset, completion] { self->finish(success, error, asset, completion); });
    });
}
