/*
 * Brings subscriptions in from OPML documents or single addresses, and writes the subscribed feeds
 * out as OPML. An import drops the addresses already subscribed, notes the rest in a record file,
 * fetches them on the shared parser queue and subscribes them in the caller's order. Store saving
 * is held back from the start of such an import to its end, apart from bounded batches written on
 * the way. A record is removed only after a save that includes its import, so records found at the
 * next start are imported again. Record files are touched on their own queue, while the store is
 * used on the main thread.
 */
#include "SubscriptionImport.h"

#include "AtomicFile.h"
#include "BRApplication.h"
#include "BRFeedParser.h"
#include "BRManagedObjectContext.h"
#include "CDFeed.h"
#include "DatabaseManager.h"
#include "FeedsLogging.h"
#include "FormattedText.h"
#include "HVSystem.h"
#include "Localization.h"
#include "MainThread.h"
#include "OPMLParser.h"
#include "OperationQueue.h"
#include "StandardFolders.h"
#include "StoreFeeds.h"
#include "StoreLists.h"
#include "SubscriptionManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>
#include <QUuid>

#include <utility>

namespace {

DatabaseManager* importStore() {
    return DatabaseManager::sharedDatabaseManager();
}

// An import record lists feed addresses: one larger than this was not written by an import.
constexpr qint64 kMostImportRecordBytes = 32 * 1024 * 1024;

} // namespace

// The record queue runs one operation at a time, so a record's removal cannot overtake its
// writing.
SubscriptionImport::SubscriptionImport(SubscriptionManager* manager, OperationQueue* parserQueue)
    : QObject(manager), m_manager(manager), m_parserQueue(parserQueue),
      m_importRecordQueue(new OperationQueue(QStringLiteral("SubscriptionManager import records"), 1, this)) {
}

SubscriptionImport::~SubscriptionImport() = default;

// Blocks the calling thread until the queued writes, removals and the reading of old records are
// done.
void SubscriptionImport::waitForImportRecords() {
    m_importRecordQueue->waitUntilAllOperationsAreFinished();
}

// Builds the outline from the values the feed has. A title that is empty but not null is still
// written, while an empty address leaves its attribute out.
OPMLWriter::Outline SubscriptionImport::exportDictionaryForFeed(CDFeed* feed) {
    OPMLWriter::Outline outline;
    if (!feed->title().isNull())
        outline.insert(QStringLiteral("text"), feed->title());
    outline.insert(QStringLiteral("type"), QStringLiteral("rss"));
    if (!feed->sourceURL().isEmpty())
        outline.insert(QStringLiteral("xmlUrl"), feed->sourceURL().absoluteString());
    if (!feed->linkURL().isEmpty())
        outline.insert(QStringLiteral("htmlUrl"), feed->linkURL().absoluteString());
    return outline;
}

// The outlines follow the order of the store's feed list. The English title doubles as the key for
// its translation, and the device name replaces the %@ in it.
QByteArray SubscriptionImport::opmlData() {
    QList<OPMLWriter::Outline> outlines;
    for (CDFeed* feed : importStore()->listStore()->feeds())
        outlines << exportDictionaryForFeed(feed);
    const QString english = QStringLiteral("Brimlet Subscriptions from %@");
    const QString title = FormattedText::format(english, ls(english), {HVSystem::deviceName()});
    return OPMLWriter::opmlWriterWithFeeds(outlines).dataWithTitle(title);
}

// The count given to the completion joins two kinds of failure: addresses that make no valid URL,
// found here, and feeds that could not be read or stored, found later. With five addresses, one
// malformed and one whose server fails, it is 1 + 1 = 2. Feeds already subscribed are not counted.
void SubscriptionImport::importOPMLData(const QByteArray& data,
                                        std::function<void(int notAdded)> completion) {
    QPointer<SubscriptionImport> self(this);
    OPMLParser::opmlParserWithData(data)->parseWithCompletionHandler(
        [self, completion](const QList<OPMLParser::Outline>& outlines) {
            // Parsing can end after this object is gone; the caller still gets its answer.
            if (!self) {
                if (completion)
                    completion(0);
                return;
            }
            QList<Url> urls;
            int unusable = 0;
            for (const OPMLParser::Outline& outline : outlines) {
                // An outline without a feed address, such as a folder, is no failure and is not
                // counted.
                if (!outline.contains(QStringLiteral("xmlUrl")))
                    continue;
                const QString text = outline.value(QStringLiteral("xmlUrl"));
                const Url url(text);
                if (!url.isValid()) {
                    qCWarning(lcFeeds).noquote()
                        << QStringLiteral("can not make feed URL from: %1").arg(text);
                    ++unusable;
                    continue;
                }
                urls << url;
            }
            self->importFeedURLs(urls, QString(), [unusable, completion](int notAdded) {
                if (completion)
                    completion(unusable + notAdded);
            });
        },
        [completion](const Error& error) {
            qCWarning(lcFeeds).noquote()
                << QStringLiteral("opml didEndWithError: %1").arg(error.localizedDescription());
            if (completion)
                completion(0);
        });
}

// Retains network activity, raises the count of running imports and holds saving back, and the
// completion passed to importURLs undoes all three. What returns before that must undo what it has
// already taken.
void SubscriptionImport::importFeedURLs(const QList<Url>& candidates, const QString& record,
                                        std::function<void(int notAdded)> completion) {
    DatabaseManager* db = importStore();
    ++m_runningImports;
    BRApplication::sharedApplication()->retainNetworkActivity();
    // Compared as text against a set, so a long document does not search the whole feed list once
    // per address. Repeats within the candidates themselves are not removed here.
    QSet<QString> known;
    for (CDFeed* feed : db->listStore()->feeds())
        known.insert(feed->sourceURL().absoluteString());
    QList<Url> urls;
    for (const Url& url : candidates)
        if (!known.contains(url.absoluteString()))
            urls << url;
    // importURLs does not call its completion for an empty list, so this case ends here. It is
    // also how a resumed record goes away when all its feeds were saved before the run was cut
    // short.
    if (urls.isEmpty()) {
        --m_runningImports;
        BRApplication::sharedApplication()->releaseNetworkActivity();
        forgetImport(record);
        if (completion)
            completion(0);
        return;
    }
    // A resumed import keeps its old file, so being cut short again leaves one record and not two.
    const QString kept = record.isEmpty() ? rememberImport(urls) : record;
    db->beginInterruptSaving();
    QPointer<SubscriptionImport> self(this);
    QPointer<SubscriptionManager> manager(m_manager);
    importURLs(urls, [self, manager, completion, kept](int notAdded) {
        DatabaseManager* db = importStore();
        BRApplication::sharedApplication()->releaseNetworkActivity();
        // Must come before the save below, which would otherwise still be held back by this
        // import.
        db->endInterruptSaving();
        // The record goes only once the subscriptions are saved: another import under way still
        // holds saving back, and a kill before the save finishes this import anew.
        if (self) {
            // Lowered before the downloads are started, so that this import no longer counts as
            // running.
            --self->m_runningImports;
            self->m_unsavedImports << kept;
        }
        const bool saved = db->save();
        if (self) {
            if (saved)
                self->forgetSavedImports();
            if (manager)
                manager->autoDownloadAllFeedsAsynchronously();
        }
        if (completion)
            completion(notAdded);
    });
}

QString SubscriptionImport::pendingImportsFolder() {
    return StandardFolders::stateFolder() + QStringLiteral("/Imports");
}

// Returns the file's path at once, while the writing is still queued. The record is a JSON array
// of address strings, and the random name keeps imports that overlap from sharing a file.
QString SubscriptionImport::rememberImport(const QList<Url>& urls) {
    const QString folder = pendingImportsFolder();
    const QString record =
        QDir(folder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".json"));
    QJsonArray texts;
    for (const Url& url : urls)
        texts.append(url.absoluteString());
    const QByteArray json = QJsonDocument(texts).toJson(QJsonDocument::Compact);
    m_importRecordQueue->addOperation([folder, record, json] {
        StandardFolders::ensure(folder);
        // A failure (a full disk) reaches the user through the writer's own report.
        Error error;
        if (!AtomicFile::write(record, json, &error))
            qCWarning(lcFeeds).noquote() << QStringLiteral("can not keep the list of feeds to import: %1")
                                                .arg(error.localizedDescription());
    });
    return record;
}

// An empty path means that the import has no record, and nothing is queued.
void SubscriptionImport::forgetImport(const QString& record) {
    if (record.isEmpty() || !m_importRecordQueue)
        return;
    m_importRecordQueue->addOperation([record] { QFile::remove(record); });
}

// The list is emptied before the removals are queued, so a record is handed over once. A running
// import is not in the list yet: a batch saved midway leaves its record on disk, as its later
// feeds still depend on it.
void SubscriptionImport::forgetSavedImports() {
    for (const QString& record : std::exchange(m_unsavedImports, {}))
        forgetImport(record);
}

// Reads the records on their own queue and starts the imports on the main thread. Being queued at
// start-up, the listing is done before a newer import writes its record, so that import is not
// taken for an unfinished one.
void SubscriptionImport::resumePendingImports() {
    const QString folder = pendingImportsFolder();
    QPointer<SubscriptionImport> self(this);
    m_importRecordQueue->addOperation([self, folder] {
        QList<QPair<QString, QList<Url>>> records;
        const QDir dir(folder);
        // System and hidden entries are listed too, so that odd ones reach the check below and are
        // logged.
        const QFileInfoList entries = dir.entryInfoList(
            {QStringLiteral("*.json")}, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
            QDir::Name);
        for (const QFileInfo& entry : entries) {
            const QString name = entry.fileName();
            const QString record = entry.filePath();
            // Only a regular file of a record's size is read: never a link, a device, a pipe or a
            // folder, nor something that never ends.
            if (entry.isSymLink() || !entry.isFile() || entry.size() > kMostImportRecordBytes) {
                qCWarning(lcFeeds).noquote()
                    << QStringLiteral("skipping %1 in the import records: not a regular file of at most %2 "
                                      "bytes")
                           .arg(name)
                           .arg(kMostImportRecordBytes);
                continue;
            }
            QFile file(record);
            QByteArray bytes;
            // One byte more than the limit is asked for: a file that grew after its size was
            // checked then shows up as too large without being read to its end.
            if (file.open(QIODevice::ReadOnly))
                bytes = file.read(kMostImportRecordBytes + 1);
            if (bytes.size() > kMostImportRecordBytes) {
                qCWarning(lcFeeds).noquote()
                    << QStringLiteral("skipping %1 in the import records: larger than %2 bytes")
                           .arg(name)
                           .arg(kMostImportRecordBytes);
                continue;
            }
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
            // An empty file parses to a null document, which is no array, so it is dropped as
            // well.
            if (!document.isArray()) {
                qCWarning(lcFeeds).noquote()
                    << QStringLiteral("dropping an unreadable import record: %1").arg(name);
                QFile::remove(record);
                continue;
            }
            QList<Url> urls;
            // Entries that are no strings or no valid URLs are left out and the others kept. A
            // record left with no address is still passed on, as importFeedURLs then removes its
            // file.
            for (const QJsonValue& value : document.array())
                if (const Url url(value.toString()); value.isString() && url.isValid())
                    urls << url;
            records.append({record, urls});
        }
        if (records.isEmpty())
            return;
        runOnMain([self, records] {
            if (!self)
                return;
            for (const auto& [record, urls] : records) {
                qCInfo(lcFeeds).noquote()
                    << QStringLiteral("finishing an import of %1 feeds cut short earlier").arg(urls.size());
                // Several records make several imports that overlap. Each holds saving back, so
                // the records of those that end first wait for a save that goes through.
                self->importFeedURLs(urls, record, {});
            }
        });
    });
}

// The feeds arrive in whatever order their servers answer; they are subscribed in the order the
// caller gave, each as soon as those before it are. Only a few feeds are asked for ahead of the
// first not yet subscribed: the parsers can outrun the subscribing, and parsed feeds waiting for
// the main thread would pile up in memory and be taken in one long turn of the event loop.
struct SubscriptionImport::ImportProgress {
    // With ten feeds, 0 to 3 are started at first, and feed 4 once feed 0 is subscribed. If feed 0
    // is slow, feeds 1 to 3 may finish, but none is started until feed 0 has ended.
    static constexpr qsizetype kFeedsAhead = 4;
    // The lists urls, parsed, reasons and finished share one index, the feed's position in the
    // caller's order.
    QList<Url> urls;
    std::function<void(int notAdded)> completion;
    // Null before the feed arrives, after a failure and once it is subscribed; only `finished`
    // tells a failure from a feed still awaited.
    QList<BRFeedPtr> parsed;
    QStringList reasons; // why a feed that did not parse was not added
    QList<bool> finished;
    qsizetype next = 0;    // the first feed not subscribed yet
    qsizetype started = 0; // the feeds asked for so far
    int notAdded = 0;
    // Holds the imported feeds while the import runs; the feeds the store had before are appended
    // at the end.
    QList<CDFeed*> ordered;
};

// Needs at least one address: an empty list returns without calling the completion. It neither
// filters nor keeps a record, and does not hold saving back; that is left to the caller.
void SubscriptionImport::importURLs(const QList<Url>& urls, std::function<void(int notAdded)> completion) {
    if (urls.isEmpty())
        return;
    auto progress = std::make_shared<ImportProgress>();
    progress->urls = urls;
    progress->completion = std::move(completion);
    // Sized up front, as results arrive in any order and are stored by index.
    progress->parsed.resize(urls.size());
    progress->reasons.resize(urls.size());
    progress->finished.resize(urls.size());
    startImportParsers(progress);
}

// Fills the window of feeds asked for ahead. It is called at the start and again whenever feeds
// have ended but the import has not.
void SubscriptionImport::startImportParsers(const std::shared_ptr<ImportProgress>& progress) {
    while (progress->started < progress->urls.size() &&
           progress->started - progress->next < ImportProgress::kFeedsAhead) {
        const qsizetype i = progress->started++;
        std::shared_ptr<BRFeedParser> parser = BRFeedParser::feedParser();
        parser->setUrl(progress->urls[i]);
        parser->setAllowsCellularAccess(true);
        const void* key = parser.get();
        // A shared pointer inside the parser's own block would form a cycle and keep the parser
        // alive for good.
        std::weak_ptr<BRFeedParser> weak = parser;
        parser->setDidParseFeedBlock([this, progress, i, key, weak](const BRFeedPtr& parsed) {
            if (parsed) {
                if (std::shared_ptr<BRFeedParser> reader = weak.lock()) {
                    parsed->setUsername(reader->username());
                    parsed->setPassword(reader->password());
                }
                parsed->setLastUpdate(QDateTime::currentDateTime());
            }
            m_runningParsers.remove(key);
            finishImportedFeed(progress, i, parsed);
        });
        parser->setDidEndWithError([this, progress, i, key](const Error& error) {
            m_runningParsers.remove(key);
            // Stored before the call below, which may log this reason straight away.
            progress->reasons[i] = error.localizedDescription();
            finishImportedFeed(progress, i, nullptr);
        });
        // Kept before it is queued, so that the removal in either block finds it.
        m_runningParsers.insert(key, parser);
        m_parserQueue->addOperation(parser);
    }
}

// Stores one result, then subscribes as many feeds as now have no gap before them. If three feeds
// end in the order 2, 0, 1, the first call only stores feed 2, the second subscribes feed 0, and
// the third subscribes feeds 1 and 2 and ends the import.
void SubscriptionImport::finishImportedFeed(const std::shared_ptr<ImportProgress>& progress, qsizetype index,
                                            const BRFeedPtr& parsed) {
    progress->parsed[index] = parsed;
    progress->finished[index] = true;
    QList<CDFeed*>& ordered = progress->ordered;
    while (progress->next < progress->finished.size() && progress->finished[progress->next]) {
        const qsizetype at = progress->next++;
        BRFeedPtr& feedToSubscribe = progress->parsed[at];
        if (!feedToSubscribe) {
            ++progress->notAdded;
            qCWarning(lcFeeds).noquote()
                << QStringLiteral("can not add the feed %1: %2")
                       .arg(progress->urls[at].absoluteString(), progress->reasons[at].isEmpty()
                                                                     ? QStringLiteral("no feed was read")
                                                                     : progress->reasons[at]);
            continue;
        }
        // Placed once all are in, below.
        CDFeed* feed =
            importStore()->feedStore()->subscribeFeed(feedToSubscribe, StoreFeeds::KeepFeedPlaceOption);
        if (!feed) {
            ++progress->notAdded;
            qCWarning(lcFeeds).noquote() << QStringLiteral("can not add the feed %1: the store refused it")
                                                .arg(progress->urls[at].absoluteString());
        } else if (!ordered.contains(feed)) {
            // A feed the store returns twice keeps its first place and gets only one order number.
            ordered << feed;
        }
        // Frees the parsed feed now and not at the end of the whole import.
        feedToSubscribe.reset();
        // An address imported through importURL does not count as a running import, so on its own
        // it writes no batches.
        if (isImporting())
            writeImportedFeed();
    }
    // Past this point the code runs once, when the last gap has closed.
    if (progress->next < progress->finished.size()) {
        startImportParsers(progress);
        return;
    }
    // The new subscriptions top the list in the caller's order, above the feeds it had.
    const QSet<CDFeed*> imported(ordered.begin(), ordered.end());
    // With A and B in the list and X and Y imported, the order becomes X, Y, A, B. An imported
    // feed that was already listed moves up and is not repeated.
    for (CDFeed* feed : importStore()->listStore()->feeds())
        if (!imported.contains(feed))
            ordered << feed;
    importStore()->feedStore()->_updateFeedOrderNums(ordered);
    if (progress->completion)
        progress->completion(progress->notAdded);
}

// The import holds back saving (and the sync each save schedules) until it ends. A large one is
// still written out in bounded batches: every subscribed feed's lookups test each unsaved object
// in memory, so an import that kept them all would grow with the square of its episodes.
void SubscriptionImport::writeImportedFeed() {
    constexpr qsizetype kMostUnsavedObjects = 2000;
    BRManagedObjectContext* context = importStore()->objectContext();
    if (!context)
        return;
    // Taken before the save, since afterwards these objects no longer count as inserted, and the
    // loop at the end still needs them.
    const QList<ManagedObject*> inserted = context->insertedObjects();
    if (inserted.size() < kMostUnsavedObjects)
        return;
    Error error;
    // Saves through the context itself, as the database manager's save is held back during an
    // import. After a failure the objects stay unsaved, and the next subscribed feed tries again.
    if (!context->save(&error)) {
        qCWarning(lcFeeds).noquote()
            << (QStringLiteral("error saving database context: %1").arg(error.toString()));
        return;
    }
    // The imports that have ended were saved with this batch.
    forgetSavedImports();
    // The saved episodes and media turn back into faults, read again when shown: an import of
    // thousands of episodes does not keep them all in memory.
    for (ManagedObject* o : inserted)
        if (!dynamic_cast<CDFeed*>(o))
            context->refreshObject(o, false);
}

// The completion gets an empty value whether the feed was subscribed before, was added or failed,
// so it tells only that the import has ended. No record is kept for a single address.
void SubscriptionImport::importURL(const Url& url, std::function<void(const QVariant&)> completion) {
    for (CDFeed* feed : importStore()->listStore()->feeds())
        if (feed->sourceURL() == url) {
            if (completion)
                completion(QVariant());
            return;
        }
    BRApplication::sharedApplication()->retainNetworkActivity();
    importURLs({url}, [completion](int) {
        BRApplication::sharedApplication()->releaseNetworkActivity();
        if (completion)
            completion(QVariant());
    });
}
