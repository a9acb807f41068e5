/*
 * Runs one sync of one class with the service: logged local changes go up first, then the
 * service's changed records and deletions come down, and only a run that got through everything
 * stores new tokens and clears the log. The presence of a last successful run decides between a
 * full first exchange and an incremental one; both share the same upload and download steps.
 * Requests go out from the run's own thread, while objects are read and changed in main thread
 * blocks that the run waits for. The highest log row read at the start, m_readMark, separates the
 * changes this run covers from those made meanwhile.
 */
#include "AMSyncOperation.h"

#include "AMSyncChangeLog.h"
#include "AMSyncUtils.h"
#include "AMSyncable.h"
#include "MainThread.h"
#include "ManagedObject.h"
#include "SyncLogging.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace {

const QString kUid = QStringLiteral("uid");
const QString kModified = QStringLiteral("modified");

// What the JSON reader reports when an answer does not parse.
Error jsonError(const QJsonParseError& parseError) {
    return Error(QStringLiteral("NSCocoaErrorDomain"), 3840, parseError.errorString());
}

// A uid as the service gave it, or none when it can not name a record here: one holding a control
// character would not be found by it again, and would make a new object at every run.
QString usableUid(const QJsonValue& value) {
    // A value that is not a string becomes an empty one here, and callers skip empty uids, so a
    // malformed entry drops out without failing the run.
    const QString uid = value.toString();
    for (const QChar c : uid) {
        if (c.category() == QChar::Other_Control) {
            qCWarning(lcSync).noquote()
                << QStringLiteral("refusing a uid of %1 characters that holds a control character")
                       .arg(uid.size());
            return QString();
        }
    }
    return uid;
}

// A missing header and an empty one both count as no token. The caller then keeps the token stored
// by an earlier run instead of overwriting it with nothing.
QString tokenOf(const HVHTTPResponse& response, bool* present) {
    const QByteArray value = response.valueForHTTPHeaderField("X-Sync-Token");
    *present = !value.isEmpty();
    return QString::fromUtf8(value);
}

} // namespace

AMSyncOperation::AMSyncOperation(const QString& objectClass, std::shared_ptr<AMSyncChangeLog> changeLog,
                                 const AMSyncable& syncable)
    : m_objectClass(objectClass), m_changeLog(std::move(changeLog)), m_syncable(syncable) {
    setForceBasicAuth(true);
    setLimitSize(kAnswerSizeLimit);
}

AMSyncOperation::~AMSyncOperation() = default;

// Trailing slashes are cut so that the path is joined by exactly one: a service URL ending in
// "sync-host//" and the class "episode" give "sync-host/sync/episode".
QString AMSyncOperation::baseURL() const {
    QString service = m_serviceURL;
    while (service.endsWith(QLatin1Char('/')))
        service.chop(1);
    return service + QStringLiteral("/sync/") + m_objectClass;
}

// Level 0 goes with a request that got no answer, level 1 with an answer that was refused or could
// not be used. The call blocks, so the handler is done, and the captured error still alive, before
// the run goes on.
void AMSyncOperation::handleError(const Error& error, int level) {
    if (!m_didEncounterError)
        return;
    runOnMainBlocking([&] { m_didEncounterError(level, error); });
}

// Each way out of a run has to come through here once. cancel() already does so, which is why
// callers only return after it. The callback runs on the calling thread, unlike the error handler.
void AMSyncOperation::finish(bool changed) {
    if (m_didFinish)
        m_didFinish(changed);
}

void AMSyncOperation::main() {
    if (!m_changeLog) {
        finish(false);
        return;
    }
    // A run that stops early never sets this date, so a first run that failed halfway is repeated
    // as a first run.
    if (m_changeLog->lastSynced().isValid())
        progressiveSync();
    else
        initialSync();
}

// ---- requests ----

bool AMSyncOperation::determineHasObjectsAvailable(bool* available) {
    if (!available)
        return false;
    // HEAD asks without fetching the list; the status alone tells, 204 meaning that the service
    // has nothing for this class.
    HVHTTPRequest request =
        AMSyncUtils::mutableURLRequestWithURL(Url(baseURL() + QStringLiteral("/uids.json")), "HEAD", nullptr);
    request.setTimeoutInterval(timeoutFor(AMSyncUtils::kRequestTimeout));
    HVHTTPResponse response;
    Error error;
    if (!sendSynchronousRequest(request, &response, &error)) {
        qCWarning(lcSync).noquote() << QStringLiteral("head request error: %1").arg(error.toString());
        handleError(error, 0);
        return false;
    }
    *available = response.statusCode() != 204;
    return true;
}

bool AMSyncOperation::postObjects(const QList<QJsonObject>& objects) {
    return send("POST", objects);
}

bool AMSyncOperation::deleteObjects(const QList<QJsonObject>& objects) {
    return send("DELETE", objects);
}

// Sends all objects as one JSON array in one request. An empty list succeeds without any request,
// so callers need not check for it. True means a 2xx status and an answer that parses; the log
// itself is not touched here, so a failed upload loses nothing.
bool AMSyncOperation::send(const QByteArray& method, const QList<QJsonObject>& objects) {
    if (objects.isEmpty())
        return true;
    const QString verb = method == "POST" ? QStringLiteral("post") : QStringLiteral("delete");
    QJsonArray array;
    for (const QJsonObject& object : objects)
        array.append(object);
    const QByteArray body = QJsonDocument(array).toJson(QJsonDocument::Compact);
    const Url url = AMSyncUtils::urlWithQuery(baseURL() + QStringLiteral("/data.json"),
                                              {{QStringLiteral("session"), m_changeLog->sessionId()}});
    HVHTTPRequest request = AMSyncUtils::mutableURLRequestWithURL(url, method, &body);
    request.setTimeoutInterval(timeoutFor(AMSyncUtils::kRequestTimeout));
    qCInfo(lcSync).noquote()
        << QStringLiteral("<%1> %2 request content size %3").arg(m_objectClass, verb).arg(body.size());
    HVHTTPResponse response;
    Error error;
    const std::optional<QByteArray> answer = sendSynchronousRequest(request, &response, &error);
    if (!answer) {
        qCWarning(lcSync).noquote()
            << QStringLiteral("<%1> %2 request error: %3").arg(m_objectClass, verb, error.toString());
        handleError(error, 0);
        return false;
    }
    qCInfo(lcSync).noquote()
        << QStringLiteral("<%1> %2 response content size %3").arg(m_objectClass, verb).arg(answer->size());
    // The service refused the upload: the entries stay in the log for the next run.
    const int status = response.statusCode();
    if (status < 200 || status > 299) {
        qCWarning(lcSync).noquote()
            << QStringLiteral("<%1> %2 status %3").arg(m_objectClass, verb).arg(status);
        handleError(Error(AMSyncUtils::AmbrelErrorDomain, status), 1);
        return false;
    }
    // Only whether the answer parses matters; the parsed content is not looked at.
    QJsonParseError parseError;
    QJsonDocument::fromJson(*answer, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        qCWarning(lcSync).noquote()
            << QStringLiteral("<%1> %2 json error: %3").arg(m_objectClass, verb, parseError.errorString());
        handleError(Error(), 1);
        return false;
    }
    qCInfo(lcSync).noquote() << QStringLiteral("<%1> %2 result: accepted").arg(m_objectClass, verb);
    return true;
}

// True means only that an answer came, whatever its status: callers check the status and the
// content themselves. The body is written only on success.
bool AMSyncOperation::get(const QString& resource, const QList<QPair<QString, QString>>& query,
                          QByteArray* body, HVHTTPResponse* response) {
    HVHTTPRequest request(AMSyncUtils::urlWithQuery(baseURL() + QLatin1Char('/') + resource, query),
                          timeoutFor(HVHTTPRequest::kDefaultTimeoutInterval));
    Error error;
    const std::optional<QByteArray> answer = sendSynchronousRequest(request, response, &error);
    if (!answer) {
        qCWarning(lcSync).noquote()
            << QStringLiteral("<%1> get request error: %2").arg(m_objectClass, error.toString());
        handleError(error, 0);
        return false;
    }
    *body = *answer;
    return true;
}

// Fetches the changed uids, then their records batch by batch, then the deleted uids. New tokens
// are only collected in `tokens`; finishRun() stores them. If a later step fails, batches already
// applied stay applied, and the next run gets them again because the old token still stands.
// `changed` is written only on success.
bool AMSyncOperation::getObjectsHadChanges(bool* changed, bool incremental, Tokens* tokens) {
    bool anyChange = false;
    const QString session = m_changeLog->sessionId();

    // The uids changed since the last token.
    QList<QPair<QString, QString>> query{{QStringLiteral("session"), session}};
    const QString existingToken = m_changeLog->metadataForKey(AMSyncChangeLog::LastGetExistingSyncTokenKey);
    // Without "since" the service is asked for the whole list, which is what a first run needs
    // even if a token is stored.
    if (incremental && !existingToken.isEmpty())
        query << qMakePair(QStringLiteral("since"), existingToken);
    QByteArray body;
    HVHTTPResponse response;
    if (!get(QStringLiteral("uids.json"), query, &body, &response))
        return false;
    bool hasToken = false;
    // The token has to be taken now, because the batch requests below reuse `response` and
    // overwrite its headers.
    const QString uidsToken = tokenOf(response, &hasToken);
    if (!AMSyncUtils::verifyData(body, response)) {
        qCWarning(lcSync).noquote() << QStringLiteral("couldn't verify response data with content hash");
        handleError(Error(AMSyncUtils::AmbrelErrorDomain, response.statusCode()), 1);
        return false;
    }
    // No changed records: the deletions are still asked for, or a deletion would wait until some
    // other record of the class changes.
    const bool noneChanged = body.isEmpty() || response.statusCode() == 204;
    QJsonArray uids;
    if (!noneChanged) {
        QJsonParseError parseError;
        const QJsonDocument uidsDocument = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error != QJsonParseError::NoError || response.statusCode() != 200 ||
            !uidsDocument.isArray()) {
            qCWarning(lcSync).noquote() << QStringLiteral("Error getting changed object uids: json error: %1")
                                               .arg(parseError.errorString());
            // When the text parsed but the status or the shape was wrong, there is no parse error
            // to pass on, so a default Error goes out instead.
            handleError(parseError.error != QJsonParseError::NoError ? jsonError(parseError) : Error(), 1);
            return false;
        }
        uids = uidsDocument.array();
    }

    // Their records, in batches.
    for (qsizetype start = 0; start < uids.size(); start += kBatchSize) {
        // The last batch may be short: if kBatchSize were 100, 250 uids would go as 0 to 99, 100
        // to 199 and 200 to 249.
        QJsonArray batch;
        for (qsizetype i = start; i < std::min(uids.size(), start + kBatchSize); ++i)
            batch.append(uids.at(i));
        // The uids travel in the query as a compact JSON array, so kBatchSize also bounds the
        // length of the URL.
        const QString batchText = QString::fromUtf8(QJsonDocument(batch).toJson(QJsonDocument::Compact));
        if (!get(QStringLiteral("data.json"), {{QStringLiteral("uids"), batchText}}, &body, &response))
            return false;
        if (!AMSyncUtils::verifyData(body, response)) {
            qCWarning(lcSync).noquote() << QStringLiteral("couldn't verify response data with content hash");
            handleError(Error(AMSyncUtils::AmbrelErrorDomain, response.statusCode()), 1);
            return false;
        }
        QJsonParseError parseError;
        const QJsonDocument records = QJsonDocument::fromJson(body, &parseError);
        if (parseError.error != QJsonParseError::NoError || response.statusCode() != 200 ||
            !records.isArray()) {
            qCWarning(lcSync).noquote()
                << QStringLiteral("Error getting changed object data: json error: %1, status "
                                  "code: %2")
                       .arg(parseError.errorString())
                       .arg(response.statusCode());
            handleError(parseError.error != QJsonParseError::NoError ? jsonError(parseError) : Error(), 1);
            return false;
        }
        bool batchChanged = false;
        // Waiting here keeps batches in order and makes the result readable afterwards.
        // m_didApplyBatch runs in the same main thread block as the changes, also when the batch
        // changed nothing.
        runOnMainBlocking([&] {
            batchChanged = applyRecords(records.array());
            if (m_didApplyBatch)
                m_didApplyBatch();
        });
        anyChange = anyChange || batchChanged;
    }
    // This must come before the deletions are asked for, since their answer sets `hasToken` anew.
    if (hasToken) {
        tokens->existing = uidsToken;
        tokens->hasExisting = true;
    }

    // The uids deleted since the other token.
    query = {{QStringLiteral("session"), session}};
    const QString deletedToken = m_changeLog->metadataForKey(AMSyncChangeLog::LastGetDeletedSyncTokenKey);
    if (!deletedToken.isEmpty())
        query << qMakePair(QStringLiteral("since"), deletedToken);
    if (!get(QStringLiteral("deleted.json"), query, &body, &response))
        return false;
    const QString newDeletedToken = tokenOf(response, &hasToken);
    QJsonParseError parseError;
    const QJsonDocument deleted = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || response.statusCode() != 200 || !deleted.isArray()) {
        qCWarning(lcSync).noquote() << QStringLiteral("Error getting deleted object uids: json error: %1")
                                           .arg(parseError.errorString());
        handleError(parseError.error != QJsonParseError::NoError ? jsonError(parseError) : Error(), 1);
        return false;
    }
    if (hasToken) {
        tokens->deleted = newDeletedToken;
        tokens->hasDeleted = true;
    }
    // Deletions are applied after the records, so a uid found in both answers ends up removed.
    bool deletionsChanged = false;
    runOnMainBlocking([&] { deletionsChanged = applyDeletions(deleted.array()); });
    *changed = anyChange || deletionsChanged;
    return true;
}

// ---- runs ----

AMSyncChangeLog::Pending AMSyncOperation::pendingLocalChanges() {
    // Flushing and reading share one main thread block, so no edit made on the main thread can
    // fall between them. The row id returned with the lists becomes the mark of what this run
    // covers.
    AMSyncChangeLog::Pending pending;
    runOnMainBlocking([&] {
        if (m_flushLocalChanges)
            m_flushLocalChanges();
        pending = m_changeLog->pendingChanges();
    });
    return pending;
}

// Ends the run without touching tokens, last run date or log rows. Whatever had already been sent
// is therefore sent again next time. The error itself was reported where it occurred.
void AMSyncOperation::cancel(const QString& what) {
    qCWarning(lcSync).noquote() << QStringLiteral("<%1> error %2, canceling sync.").arg(m_objectClass, what);
    finish(false);
}

bool AMSyncOperation::sendOrCancel(const QList<QJsonObject>& posts, const QList<QJsonObject>& deletes) {
    if (!postObjects(posts)) {
        cancel(QStringLiteral("posting objects"));
        return false;
    }
    if (!deleteObjects(deletes)) {
        cancel(QStringLiteral("deleting objects"));
        return false;
    }
    return true;
}

void AMSyncOperation::initialSync() {
    qCInfo(lcSync).noquote() << QStringLiteral("<%1> initial sync").arg(m_objectClass);
    const AMSyncChangeLog::Pending pending = pendingLocalChanges();
    // Has to be set before anything is downloaded: applyRecords() and applyDeletions() compare
    // against it, and finishRun() clears up to it.
    m_readMark = pending.lastRowId;
    // Taken before the download, so that it holds this side's own values and objects fetched from
    // the service are not sent straight back.
    const QList<QJsonObject> records = takeSnapshot();
    // The changes and deletions made before this first run go first, with their own times, so
    // that neither the service's older values nor the snapshot below undo them.
    if (!sendOrCancel(pending.posts, pending.deletes))
        return;
    Tokens tokens;
    bool changed = false;
    if (!getObjectsHadChanges(&changed, false, &tokens))
        return cancel(QStringLiteral("getting objects"));
    QSet<QString> sent;
    for (const QJsonObject& record : std::as_const(pending.posts))
        sent.insert(record.value(kUid).toString());
    // What already went up with its own time is left out: with A pending and A, B and C in the
    // snapshot, only B and C are sent here.
    QList<QJsonObject> rest;
    for (const QJsonObject& record : std::as_const(records))
        if (!sent.contains(record.value(kUid).toString()))
            rest << record;
    if (!sendOrCancel(rest, {}))
        return;
    runOnMainBlocking([&] { finishRun(tokens); });
    finish(true);
}

void AMSyncOperation::progressiveSync() {
    bool available = false;
    if (!determineHasObjectsAvailable(&available)) {
        qCWarning(lcSync).noquote()
            << QStringLiteral("<%1> error checking server for available objects.").arg(m_objectClass);
        return finish(false);
    }
    // With nothing on the service everything must go up, and without this callback the run ends
    // before it sends or reads anything.
    if (!available && !m_returnAllObjects) {
        qCWarning(lcSync).noquote()
            << QStringLiteral("<%1> provide returnAllObjectsBlock").arg(m_objectClass);
        return finish(false);
    }
    const AMSyncChangeLog::Pending pending = pendingLocalChanges();
    QList<QJsonObject> posts;
    if (available) {
        posts = pending.posts;
    } else {
        // The service holds nothing: everything goes up, the pending changes with their own times.
        QHash<QString, QJsonValue> times;
        for (const QJsonObject& record : std::as_const(pending.posts))
            times.insert(record.value(kUid).toString(), record.value(kModified));
        posts = takeSnapshot();
        // Values come from the snapshot, times from the log: with B pending at 1700, a snapshot of
        // A and B, both at 0, goes up as A at 0 and B at 1700.
        for (QJsonObject& record : posts)
            if (const auto it = times.constFind(record.value(kUid).toString()); it != times.cend())
                record.insert(kModified, *it);
    }
    // Same rule as in the first run: the mark must stand before the download starts.
    m_readMark = pending.lastRowId;
    if (!sendOrCancel(posts, pending.deletes))
        return;
    Tokens tokens;
    bool changed = false;
    if (!getObjectsHadChanges(&changed, true, &tokens))
        return cancel(QStringLiteral("getting objects"));
    runOnMainBlocking([&] { finishRun(tokens); });
    finish(changed);
}

// ---- main thread ----

QList<QJsonObject> AMSyncOperation::recordsFor(const QList<ManagedObject*>& objects) const {
    // uid and modified are inserted last, so they win over syncable values of the same name. No
    // change time is known here, hence 0; progressiveSync() puts in the logged time where there is
    // one.
    QList<QJsonObject> records;
    records.reserve(objects.size());
    for (const ManagedObject* object : objects) {
        QJsonObject record = m_syncable.syncableValues(object);
        record.insert(kUid, m_syncable.syncID(object));
        record.insert(kModified, 0);
        records << record;
    }
    return records;
}

QList<QJsonObject> AMSyncOperation::snapshot() {
    return m_returnAllObjects ? recordsFor(m_returnAllObjects()) : QList<QJsonObject>();
}

// With a page callback the objects are read in several short main thread blocks, leaving that
// thread free in between; the result is thus not a picture of one single moment. Objects are
// turned into records inside the block, so no object pointer leaves it.
QList<QJsonObject> AMSyncOperation::takeSnapshot() {
    QList<QJsonObject> records;
    if (!m_returnObjectsPage) {
        runOnMainBlocking([&] { records = snapshot(); });
        return records;
    }
    QString after = QStringLiteral(""); // empty, not null: from the first identifier on
    for (;;) {
        qsizetype count = 0;
        runOnMainBlocking([&] {
            const QList<ManagedObject*> page = m_returnObjectsPage(after, kSnapshotPage);
            count = page.size();
            // The last identifier of a page is where the next one starts. The callback must return
            // objects in identifier order and only those after `after`, or pages would repeat or
            // skip objects.
            if (!page.isEmpty())
                after = page.last()->value(m_syncable.syncIDKey()).toString();
            records += recordsFor(page);
        });
        // A short page is the last one. If kSnapshotPage were 100, 200 objects would take three
        // calls, the third returning none.
        if (count < kSnapshotPage)
            break;
    }
    // Objects without a stored identifier (it is computed for them) come last.
    runOnMainBlocking([&] { records += recordsFor(m_returnObjectsPage(QString(), 0)); });
    return records;
}

bool AMSyncOperation::applyRecords(const QJsonArray& records) {
    if (m_flushLocalChanges)
        m_flushLocalChanges();
    // The flush above brings edits not yet logged into this set. A uid with a row newer than the
    // mark keeps its local values, which go up in the next run.
    const QSet<QString> changedHere = m_changeLog->uidsLoggedAfter(m_readMark);
    const QStringList keys = m_syncable.syncablePropertyKeys();
    if (m_prefetch) {
        QStringList uids;
        for (const QJsonValue& value : records)
            if (const QString uid = usableUid(value.toObject().value(kUid));
                !uid.isEmpty() && !changedHere.contains(uid))
                uids << uid;
        // The list is filtered as in the loop below, so that it names just the uids the loop is
        // going to ask for.
        m_prefetch(uids);
    }
    bool changed = false;
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        const QString uid = usableUid(record.value(kUid));
        if (uid.isEmpty() || changedHere.contains(uid) || !m_objectWithUID)
            continue;
        ManagedObject* object = m_objectWithUID(uid, true);
        if (!object)
            continue;
        // A key absent from the record leaves the local value alone, while one present with null
        // is still passed on. Only values that setSyncableValue() reports as set count as a
        // change.
        for (const QString& key : keys)
            if (record.contains(key) && m_syncable.setSyncableValue(object, key, record.value(key)))
                changed = true;
    }
    return changed;
}

bool AMSyncOperation::applyDeletions(const QJsonArray& uids) {
    if (m_flushLocalChanges)
        m_flushLocalChanges();
    // An object edited here since the run began is not removed, even though the service lists it
    // as deleted.
    const QSet<QString> changedHere = m_changeLog->uidsLoggedAfter(m_readMark);
    if (m_prefetch) {
        QStringList batch;
        for (const QJsonValue& value : uids) {
            if (const QString uid = usableUid(value); !uid.isEmpty() && !changedHere.contains(uid))
                batch << uid;
            // Prefetching goes in groups: 1200 uids make calls of 500, 500 and 200. The call after
            // the loop takes the remainder, which is empty when the count is a multiple of 500.
            if (batch.size() == 500) {
                m_prefetch(batch);
                batch.clear();
            }
        }
        m_prefetch(batch);
    }
    bool changed = false;
    for (const QJsonValue& value : uids) {
        const QString uid = usableUid(value);
        if (uid.isEmpty() || changedHere.contains(uid) || !m_removeObjectWithUID)
            continue;
        m_removeObjectWithUID(uid);
        // Each removal asked for counts as a change, whether or not there was such an object here.
        changed = true;
    }
    return changed;
}

// Both kinds of run call this last, inside one main thread block. A token that the service did not
// send leaves the stored one in place.
void AMSyncOperation::finishRun(const Tokens& tokens) {
    // Only now, with the whole run through, do the new tokens count.
    if (tokens.hasExisting)
        m_changeLog->setMetadata(tokens.existing, AMSyncChangeLog::LastGetExistingSyncTokenKey);
    if (tokens.hasDeleted)
        m_changeLog->setMetadata(tokens.deleted, AMSyncChangeLog::LastGetDeletedSyncTokenKey);
    m_changeLog->setLastSynced(QDateTime::currentDateTimeUtc());
    // With a mark of 12, rows up to 12 go and row 13 stays. A uid sent as row 11 and edited during
    // the run now has only its newer row, so that edit is kept too.
    m_changeLog->clearThrough(m_readMark);
}
