/*
 * Turns a media file into the download of a podcast episode, going by the feed address and guid in
 * its tags. After the tags are loaded, continueWithMetadata compares them with the database and
 * either imports at once, reloads the stored feed, or fetches an unknown one; createEpisode steps
 * in when the feed does not yield the episode. Successful lookups meet in importFileForEpisode,
 * and every outcome passes through end, which reports once. The steps are asynchronous, and their
 * callbacks hold a shared pointer that keeps the importer alive between them.
 */
#include "BRMediaFileImporter.h"

#include "BRActivityManager.h"
#include "BRManagedObjectContext.h"
#include "BRMetadataParser.h"
#include "BRPagedFeedParser.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "CacheManager.h"
#include "DatabaseManager.h"
#include "HVString.h"
#include "Localization.h"
#include "OperationQueue.h"
#include "SubscriptionManager.h"

#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <limits>

namespace {

const QString kErrorDomain = QStringLiteral("BrimletErrorDomain");

// A stored object again after a wait, or none when it has gone meanwhile.
template <typename T> T* existing(const ObjectID& id) {
    // Gives null both for an object that is gone and for one of another class, so callers have to
    // check the result.
    return dynamic_cast<T*>(
        DatabaseManager::sharedDatabaseManager()->objectContext()->existingObjectWithID(id));
}

// This text and the next are functions because two messages use each: the early check for a single
// tag and the list of everything missing.
QString feedAddressTag() {
    return ls(QStringLiteral("the podcast's feed address"));
}

QString guidTag() {
    return ls(QStringLiteral("an episode identifier (guid)"));
}

// What the tags lack for an episode to be made from them, in the user's words; empty when nothing.
QStringList missingEpisodeTags(const BRMetadataAsset& metadata) {
    // The order here is the order the user reads: a file without title and guid yields "a title,
    // an episode identifier (guid)" once canCreateEpisode has joined the list.
    QStringList missing;
    if (metadata.title.isEmpty())
        missing << ls(QStringLiteral("a title"));
    if (!metadata.pubDate.isValid())
        missing << ls(QStringLiteral("a publication date"));
    if (metadata.episodeGuid.isEmpty())
        missing << guidTag();
    if (metadata.feedURL.isEmpty())
        missing << feedAddressTag();
    return missing;
}

QString tagsLack(const QString& missing) {
    return ls(QStringLiteral("The file's tags lack %1.")).arg(missing);
}

} // namespace

QStringList SupportedMediaFileExtensions() {
    return {QStringLiteral("mp3"), QStringLiteral("m4a"), QStringLiteral("mp4")};
}

bool IsSupportedMediaFileExtension(const QString& extension) {
    // The extension comes without its dot: "MP3" is accepted, ".mp3" is not.
    return SupportedMediaFileExtensions().contains(extension, Qt::CaseInsensitive);
}

std::shared_ptr<BRMediaFileImporter>
MediaFileImporterForURL(const Url& fileURL, BRMediaFileImporter::ErrorPresenter errorPresenter) {
    // An address that is no local file is judged by its path alone, so a query after the name does
    // not hide the extension. Only the last suffix counts: "talk.final.MP3" passes as "MP3".
    const QString path = fileURL.isFileUrl() ? fileURL.toLocalFile() : fileURL.path();
    if (!IsSupportedMediaFileExtension(QFileInfo(path).suffix()))
        return nullptr;
    // The importer must be owned by a shared_ptr, since startImporting calls shared_from_this.
    return std::make_shared<BRMediaFileImporter>(fileURL, std::move(errorPresenter));
}

BRMediaFileImporter::BRMediaFileImporter(const Url& url, ErrorPresenter errorPresenter)
    : m_url(url), m_errorPresenter(std::move(errorPresenter)),
      m_logger(std::make_unique<Logger>(QStringLiteral("MediaFileImporter.log"))) {
    // Debug lines are filtered out of the log file; kept for a verbose build's reader.
    m_logger->log(Logger::Debug, Q_FUNC_INFO, __LINE__, QStringLiteral("Media File Importer initialized"));
}

BRMediaFileImporter::~BRMediaFileImporter() = default;

void BRMediaFileImporter::startImporting(Completion completion) {
    // Stored before anything can fail, because end takes the completion from this member.
    m_completion = std::move(completion);
    m_activity = std::make_shared<BRActivity>();
    const QString name = QFileInfo(m_url.isFileUrl() ? m_url.toLocalFile() : m_url.path()).fileName();
    m_activity->setTitle(QStringLiteral("Importing %1…").arg(name));
    m_activity->setProgress(-1);
    BRActivityManager::sharedManager()->addActivity(m_activity);

    // The callback holds both the importer and the parser, so the caller may drop its own pointer
    // while the tags are being read.
    std::shared_ptr<BRMediaFileImporter> self = shared_from_this();
    std::shared_ptr<BRMetadataParser> parser = BRMetadataParser::withAssetURL(m_url);
    parser->loadAsynchronously([self, parser](bool, const Error&) {
        // After a failure the metadata is empty, which fails below with "feedURL missing".
        self->continueWithMetadata(parser->metadataAsset());
    });
}

void BRMediaFileImporter::continueWithMetadata(const BRMetadataAsset& metadata) {
    const Url feedURL = metadata.feedURL;
    const QString guid = metadata.episodeGuid;
    // Feed address and guid are needed on every path, for finding the podcast and the episode.
    // Title and date matter only if an episode has to be made, so they are checked later.
    if (feedURL.isEmpty()) {
        m_logger->log(Logger::Error, Q_FUNC_INFO, __LINE__,
                      QStringLiteral("feed URL missing: %1").arg(metadata.description()));
        completeWithError(QStringLiteral("feedURL missing"), tagsLack(feedAddressTag()));
        return;
    }
    if (guid.isEmpty()) {
        m_logger->log(Logger::Error, Q_FUNC_INFO, __LINE__,
                      QStringLiteral("episode guid missing: %1").arg(metadata.description()));
        completeWithError(QStringLiteral("episodeGuid missing"), tagsLack(guidTag()));
        return;
    }
    DatabaseManager* store = DatabaseManager::sharedDatabaseManager();
    CDEpisode* episode = store->episodeWithGuid(guid);
    // The stored feed is subscribed to once the file has an episode to go to: a failed import
    // changes nothing.
    CDFeed* feed = store->feedWithSourceURL(feedURL);
    if (episode) {
        // A guid alone does not identify the episode; its feed must also be the one the tags name.
        // If the guid is stored under feed A and the tags name a feed B that is not stored, B is
        // fetched first.
        if (episode->feed() == feed) {
            setDurationOfEpisode(episode, metadata);
            importFileForEpisode(episode);
        } else if (feed) {
            // The guid belongs to an episode of another stored feed: nothing to attach to.
            end(false, nullptr, Error());
        } else {
            fetchFeed(metadata);
        }
        return;
    }
    // Neither the episode nor its feed is stored, so the feed has to be read from the web before
    // anything can be attached.
    if (!feed) {
        fetchFeed(metadata);
        return;
    }
    std::shared_ptr<BRMediaFileImporter> self = shared_from_this();
    // Only the identifier is carried across the reload, since the feed may be deleted in the
    // meantime and a kept pointer would dangle.
    const ObjectID reloaded = feed->objectID();
    SubscriptionManager::sharedSubscriptionManager()->reloadContentOfFeed(
        feed, false, [self, metadata, reloaded](bool, const QList<CDEpisode*>&, const Error& error) {
            // A failed reload does not end the import: the error is shown or logged, and the
            // episode may still be found in the database or made from the tags.
            if (error) {
                if (self->m_errorPresenter)
                    self->m_errorPresenter(error);
                else
                    self->m_logger->log(
                        Logger::Error, Q_FUNC_INFO, __LINE__,
                        QStringLiteral("reload failed: %1").arg(error.localizedDescription()));
            }
            if (CDEpisode* found =
                    DatabaseManager::sharedDatabaseManager()->episodeWithGuid(metadata.episodeGuid)) {
                self->setDurationOfEpisode(found, metadata);
                self->importFileForEpisode(found);
            } else {
                // The feed may be null here when it vanished during the reload; createEpisode
                // reports that case.
                self->createEpisode(existing<CDFeed>(reloaded), metadata);
            }
        });
}

void BRMediaFileImporter::fetchFeed(const BRMetadataAsset& metadata) {
    std::shared_ptr<BRMediaFileImporter> self = shared_from_this();
    auto parser = std::make_shared<BRPagedFeedParser>();
    parser->setUrl(metadata.feedURL);
    parser->setDidParseFeedBlock([self, metadata](const BRFeedPtr& parsed) {
        // Subscribing waits until the file has an episode: the feed's own, or one the tags make.
        const bool listed = parsed && std::any_of(parsed->episodes().cbegin(), parsed->episodes().cend(),
                                                  [&](const BREpisodePtr& e) {
                                                      return e && e->guid() == metadata.episodeGuid;
                                                  });
        // canCreateEpisode has already ended the import with its error when it returns false, so a
        // plain return is enough. Asking before subscribing keeps a hopeless file from adding a
        // podcast.
        if (!listed && !self->canCreateEpisode(metadata))
            return;
        CDFeed* stored =
            SubscriptionManager::sharedSubscriptionManager()->subscribeParserFeed(parsed, false, 0);
        CDEpisode* episode = DatabaseManager::sharedDatabaseManager()->episodeWithGuid(metadata.episodeGuid);
        // Subscribing may fail to give a feed, or the episode may not be stored although the feed
        // lists it. Both cases go to createEpisode, which checks the tags and the feed again.
        if (stored && episode) {
            self->setDurationOfEpisode(episode, metadata);
            self->importFileForEpisode(episode);
        } else {
            self->createEpisode(stored, metadata);
        }
    });
    parser->setDidEndWithError([self, metadata](const Error& error) {
        self->m_logger->log(
            Logger::Error, Q_FUNC_INFO, __LINE__,
            QStringLiteral("podcast not found at url: %1").arg(metadata.feedURL.redactedString()));
        // The recovery suggestion is preferred as the more helpful text, with the plain
        // description as the fallback.
        const QString reason =
            error.recoverySuggestion().isEmpty() ? error.localizedDescription() : error.recoverySuggestion();
        self->completeWithError(QStringLiteral("podcast can not be found"),
                                ls(QStringLiteral("The podcast feed named in the file's tags (%1) can not be "
                                                  "read: %2"))
                                    .arg(metadata.feedURL.redactedString(), reason));
    });
    // A cancelled fetch must end the import too, or the activity would stay visible and the
    // completion would never be called. It carries no reason for the user.
    parser->setDidCancel([self] { self->completeWithError(QStringLiteral("podcast can not be found"), {}); });
    BRActivityManager::sharedManager()->concurrentActivityQueue()->addOperation(parser);
}

// Does more than answer: on false it has logged the lack and ended the import, so callers must
// return without reporting again.
bool BRMediaFileImporter::canCreateEpisode(const BRMetadataAsset& metadata) {
    const QStringList missing = missingEpisodeTags(metadata);
    if (missing.isEmpty())
        return true;
    m_logger->log(Logger::Error, Q_FUNC_INFO, __LINE__,
                  QStringLiteral("not enough metadata to import the file: %1").arg(metadata.description()));
    completeWithError(QStringLiteral("not enough metadata to import the file"),
                      ls(QStringLiteral("The podcast's feed does not list this episode, and the file's tags "
                                        "lack %1 to make it."))
                          .arg(missing.join(QStringLiteral(", "))));
    return false;
}

// Tags and feed are both checked before the first insert. end saves the database even after a
// failure, so an episode inserted too early would be stored half made.
void BRMediaFileImporter::createEpisode(CDFeed* feed, const BRMetadataAsset& metadata) {
    if (!canCreateEpisode(metadata))
        return;
    if (!feed) {
        m_logger->log(Logger::Error, Q_FUNC_INFO, __LINE__,
                      QStringLiteral("no feed to import the file: %1").arg(metadata.description()));
        completeWithError(
            QStringLiteral("no feed to import the file"),
            ls(QStringLiteral("The podcast named in the file's tags could not be subscribed to.")));
        return;
    }
    BRManagedObjectContext* context = DatabaseManager::sharedDatabaseManager()->objectContext();
    auto* episode = context->insert<CDEpisode>(QStringLiteral("Episode"));
    // Tag texts can carry HTML entities, so "Q&amp;A" is stored as "Q&A". The description goes
    // into the full text undecoded.
    episode->setTitle(stringByDecodingHTMLEntities(metadata.title));
    episode->setSubtitle(stringByDecodingHTMLEntities(metadata.subtitle));
    episode->setAuthor(stringByDecodingHTMLEntities(metadata.artist));
    episode->setPubDate(metadata.pubDate);
    episode->setFulltext(metadata.podcastDescription);
    episode->setGuid(metadata.episodeGuid);
    episode->setVideo(metadata.video);
    setDurationOfEpisode(episode, metadata);
    // The episode did not come from a feed and so has no medium of its own; it gets one that
    // points at the imported file.
    auto* medium = context->insert<CDMedium>(QStringLiteral("Medium"));
    medium->setFileURL(m_url);
    episode->addMedium(medium);
    // The feed must be attached before the import, which reads it back from the episode to mark it
    // subscribed.
    feed->addEpisode(episode);
    // Stored with its hash, which names its download: the folder's tidy-up and the next launch
    // find the file by it.
    episode->designatedUID();
    importFileForEpisode(episode);
}

void BRMediaFileImporter::setDurationOfEpisode(CDEpisode* episode, const BRMetadataAsset& metadata) {
    // Without a numeric duration in the tags the episode keeps the one it has. The clamp makes the
    // value fit the 32-bit field: 3000000000 seconds become 2147483647, and a negative length
    // becomes 0.
    if (metadata.duration.isNumeric())
        episode->setDuration(qint32(
            std::clamp<qint64>(metadata.duration.wholeSeconds(), 0, std::numeric_limits<qint32>::max())));
}

void BRMediaFileImporter::importFileForEpisode(CDEpisode* episode) {
    // Reached only with an episode in hand, which makes this the place to subscribe a feed that
    // was stored but not subscribed, and to take it out of the parked state.
    if (CDFeed* feed = episode->feed()) {
        feed->setSubscribed(true);
        feed->setParked(false);
    }
    std::shared_ptr<BRMediaFileImporter> self = shared_from_this();
    // The episode can be deleted while the file is being imported, so it is looked up again by its
    // identifier afterwards. If it is gone, the completion gets the import's result with a null
    // episode.
    const ObjectID id = episode->objectID();
    CacheManager::sharedCacheManager()->importFileAtURL(
        m_url, episode, [self, id](bool success, const QString& message) {
            CDEpisode* target = existing<CDEpisode>(id);
            if (target) {
                target->setConsumed(false);
                target->setStarred(true);
                target->setArchived(false);
            }
            self->end(success, target, success ? Error() : Error(kErrorDomain, 0, message));
        });
}

// The description is a fixed English text, while the reason is the localized sentence meant for
// the user.
void BRMediaFileImporter::completeWithError(const QString& description, const QString& reason) {
    end(false, nullptr, Error(kErrorDomain, 0, description, reason));
}

// The single exit of an import. Later calls return at once, so a feed parser that reports an error
// after the import has ended cannot call the completion twice.
void BRMediaFileImporter::end(bool success, CDEpisode* episode, const Error& error) {
    if (m_ended)
        return;
    // Set before the completion runs, so a call back into the importer from there finds it already
    // ended.
    m_ended = true;
    BRActivityManager::sharedManager()->removeActivity(m_activity);
    m_activity.reset();
    // Saved before the completion is called, so the caller is told only after the save was
    // requested.
    DatabaseManager::sharedDatabaseManager()->save();
    // Moved out of the member so that whatever the callback captured is released when this
    // function returns, even if the importer lives on.
    Completion completion = std::move(m_completion);
    if (completion)
        completion(success, episode, error);
}
