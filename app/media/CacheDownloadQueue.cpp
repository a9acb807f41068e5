/*
 * Keeps the download operations, the list of downloading episodes and the saved form of the queue.
 * enqueue makes this object the operation's delegate, and the callbacks are passed on as signals
 * for the owner to act on. Progress questions and bulk actions go through heldOperations, a
 * snapshot of what m_queue still holds, cancelled operations included. m_cachingEpisodes is
 * separate: an ending operation does not shorten it, so the owner has to call unlist. m_operations
 * shares ownership of the operations until they have left m_queue and are finished or cancelled.
 */
#include "CacheDownloadQueue.h"

#include "CDEpisode.h"
#include "CacheOperation.h"
#include "OperationQueue.h"
#include "UserDefaults.h"

#include <QVariantMap>

#include <algorithm>

namespace {

const QString kCachingEpisodesKey = QStringLiteral("CachingEpisodesKey");

} // namespace

CacheDownloadQueue::CacheDownloadQueue(QObject* parent)
    : QObject(parent), m_queue(new OperationQueue(QStringLiteral("Downloads"), 3, this)) {
    connect(m_queue, &OperationQueue::operationCountChanged, this, [this] { releaseFinishedOperations(); });
}

// An operation can outlive this object through another shared pointer, so it must not keep a
// delegate that points here.
CacheDownloadQueue::~CacheDownloadQueue() {
    for (const auto& op : m_operations)
        op->setDelegate(nullptr);
}

void CacheDownloadQueue::enqueue(const std::shared_ptr<CacheOperation>& operation, CDEpisode* episode) {
    // Delegate and suspension are set before the operation enters m_queue, where it may start
    // running.
    operation->setDelegate(this);
    operation->setSuspended(m_suspended);
    m_operations.append(operation);
    m_queue->addOperation(operation);
    m_cachingEpisodes.append(episode);
    Q_EMIT cachingEpisodesChanged();
}

QList<std::shared_ptr<CacheOperation>> CacheDownloadQueue::heldOperations() const {
    QList<std::shared_ptr<CacheOperation>> result;
    for (const OperationPtr& op : m_queue->operations()) {
        if (auto cacheOp = std::dynamic_pointer_cast<CacheOperation>(op))
            result.append(cacheOp);
    }
    return result;
}

// Operations can share a local file when a cancelled download winds down beside its replacement.
// One whose end is not yet reported wins; otherwise the first ended one is returned, or null
// without a match.
std::shared_ptr<CacheOperation> CacheDownloadQueue::operationForLocalURL(const Url& local) const {
    if (local.isEmpty())
        return nullptr;
    std::shared_ptr<CacheOperation> ended;
    for (const auto& op : heldOperations()) {
        if (op->localURL() != local)
            continue;
        if (!op->endReported())
            return op;
        if (!ended)
            ended = op;
    }
    return ended;
}

void CacheDownloadQueue::cancelSilentlyAndWait() {
    for (const auto& op : heldOperations()) {
        // With the delegate taken away first, the cancellation raises no end or failure signal
        // here. The wait below then blocks the calling thread until m_queue has finished its
        // operations.
        op->setDelegate(nullptr);
        op->cancel();
    }
    m_queue->waitUntilAllOperationsAreFinished();
}

// Runs whenever the operation count of m_queue changes. Walking backwards keeps the remaining
// indexes valid after removeAt.
void CacheDownloadQueue::releaseFinishedOperations() {
    const QList<std::shared_ptr<CacheOperation>> held = heldOperations();
    for (int i = m_operations.size() - 1; i >= 0; --i) {
        const auto& op = m_operations.at(i);
        if (!held.contains(op) && (op->isFinished() || op->isCancelled()))
            m_operations.removeAt(i);
    }
}

void CacheDownloadQueue::unlist(CDEpisode* episode) {
    if (m_cachingEpisodes.removeAll(episode) > 0)
        Q_EMIT cachingEpisodesChanged();
}

void CacheDownloadQueue::reorderCachingEpisodeFromIndex(int from, int to) {
    if (from < 0 || from >= m_cachingEpisodes.size())
        return;
    CDEpisode* episode = m_cachingEpisodes.at(from);
    m_cachingEpisodes.removeAll(episode);
    // The target index counts in the list after the removal: in A, B, C, D, moving 0 to 2 leaves
    // B, C, D and inserts A at 2, giving B, C, A, D. A target outside the list is clamped to its
    // ends. The operations in m_queue are not reordered.
    m_cachingEpisodes.insert(std::clamp(to, 0, int(m_cachingEpisodes.size())), episode);
    Q_EMIT cachingEpisodesChanged();
}

void CacheDownloadQueue::setSuspended(bool suspended) {
    // Remembered so that enqueue can give later operations the same state.
    m_suspended = suspended;
    for (const auto& op : heldOperations())
        op->setSuspended(suspended);
}

bool CacheDownloadQueue::isCachingSuspended() const {
    if (m_suspended)
        return true;
    const QList<std::shared_ptr<CacheOperation>> held = heldOperations();
    // One operation suspended on its own is enough to report caching as suspended.
    return std::any_of(held.begin(), held.end(), [](const auto& op) { return op->isSuspended(); });
}

void CacheDownloadQueue::cancelAll() {
    for (const auto& op : heldOperations())
        op->cancel();
}

int CacheDownloadQueue::cancelFeed(CDFeed* feed) {
    int cancelled = 0;
    for (const auto& op : heldOperations()) {
        // Operations that were already cancelled are skipped, which keeps them out of the returned
        // count.
        if (!op->isCancelled() && op->userInfo() && op->userInfo()->feed() == feed) {
            op->cancel();
            ++cancelled;
        }
    }
    return cancelled;
}

bool CacheDownloadQueue::isCaching() const {
    // A download whose end was reported may still be winding down in the queue: it downloads
    // nothing any more.
    const QList<std::shared_ptr<CacheOperation>> held = heldOperations();
    return std::any_of(held.begin(), held.end(),
                       [](const auto& op) { return !op->isCancelled() && !op->endReported(); });
}

bool CacheDownloadQueue::isCachingEpisode(CDEpisode* episode) const {
    // A cancelled download of the episode may still be in the queue beside a new one.
    for (const auto& op : heldOperations()) {
        if (op->userInfo() == episode && !op->isCancelled() && !op->isFinished())
            return true;
    }
    return false;
}

bool CacheDownloadQueue::isCachingFeed(CDFeed* feed) const {
    for (const auto& op : heldOperations()) {
        if (!op->isCancelled() && op->userInfo() && op->userInfo()->feed() == feed)
            return true;
    }
    return false;
}

// A plain mean over the operations, whatever their size: progress 0.2 and 0.8 give 0.5. Without a
// matching operation the result is 0, which avoids a division by zero.
double CacheDownloadQueue::cacheProgressForFeed(CDFeed* feed) const {
    double sum = 0;
    int count = 0;
    for (const auto& op : heldOperations()) {
        if (!op->isCancelled() && op->userInfo() && op->userInfo()->feed() == feed) {
            sum += op->progress();
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

// Works like cacheProgressForFeed, but across feeds, and it also counts operations that have no
// episode.
double CacheDownloadQueue::cacheProgress() const {
    double sum = 0;
    int count = 0;
    for (const auto& op : heldOperations()) {
        if (!op->isCancelled()) {
            sum += op->progress();
            ++count;
        }
    }
    return count > 0 ? sum / count : 0.0;
}

// A newer failure replaces the one stored earlier for the same hash.
void CacheDownloadQueue::setDownloadFailure(const QString& episodeHash, const QString& failure) {
    m_downloadFailures.insert(episodeHash, failure);
}

// Saves in the order of m_queue and replaces the earlier list. savedDownloads reads the same keys,
// so a key changed on one side must change on the other.
void CacheDownloadQueue::writeSavedDownloads() const {
    QVariantList queue;
    for (const auto& op : heldOperations()) {
        // A cancelled or ending download stays in the queue until it has wound down, but never
        // comes back: only what is still listed as downloading is saved.
        if (op->isCancelled() || op->isFinished() || !m_cachingEpisodes.contains(op->userInfo()))
            continue;
        queue.append(QVariantMap{{QStringLiteral("identifier"), op->identifier()},
                                 {QStringLiteral("automatic"), op->automatic()},
                                 {QStringLiteral("cellular"), op->overwriteCellularLock()}});
    }
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(kCachingEpisodesKey, queue);
    defaults.synchronize();
}

// Values missing from an entry come back as an empty identifier or false; such an entry is still
// returned, not dropped.
QList<CacheDownloadQueue::SavedDownload> CacheDownloadQueue::savedDownloads() {
    QList<SavedDownload> saved;
    for (const QVariant& entry : UserDefaults::standardUserDefaults().arrayForKey(kCachingEpisodesKey)) {
        const QVariantMap values = entry.toMap();
        saved.append({values.value(QStringLiteral("identifier")).toString(),
                      values.value(QStringLiteral("automatic")).toBool(),
                      values.value(QStringLiteral("cellular")).toBool()});
    }
    return saved;
}

void CacheDownloadQueue::cacheOperationDidEnd(CacheOperation* operation) {
    Q_EMIT operationEnded(operation);
}

void CacheDownloadQueue::cacheOperation(CacheOperation*, qint64 count) {
    Q_EMIT bytesReceived(count);
}

void CacheDownloadQueue::cacheOperationDidFail(CacheOperation* operation) {
    Q_EMIT operationFailed(operation);
}
