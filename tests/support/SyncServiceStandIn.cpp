/*
 * Plays the sync service over a loopback HTTP server, with its records held in memory. handle()
 * takes a request through fixed stages: the path is checked, the hook for that method and resource
 * runs, Basic credentials pick an account, a fault may cut the answer short, and then the resource
 * reads or changes the collection of that account and class. A stored record or deletion takes the
 * next number of its collection's sequence; the latest number goes out as X-Sync-Token, and
 * `since` is compared with it. m_mutex guards the state shared by the test's calls and the
 * handler.
 */
#include "SyncServiceStandIn.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QUrlQuery>

#include <optional>

namespace {

using Response = LoopbackHttpServer::Response;

// The base64 form of the raw 16 MD5 bytes, not of their hex text, as Content-MD5 carries it. Used
// both to check uploads and to stamp answers.
QByteArray digest(const QByteArray& body) {
    return QCryptographicHash::hash(body, QCryptographicHash::Md5).toBase64();
}

QByteArray json(const QJsonArray& array) {
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Account "u1" and class "Feed" share the one key "u1 Feed", so each pair has a collection of its
// own.
QString key(const QString& account, const QString& objectClass) {
    return account + QLatin1Char(' ') + objectClass;
}

} // namespace

SyncServiceStandIn::SyncServiceStandIn() {
    m_server.setFallbackHandler(
        [this](const LoopbackHttpServer::Request& request) { return handle(request); });
}

SyncServiceStandIn::~SyncServiceStandIn() = default;

QString SyncServiceStandIn::serviceURL() const {
    return m_server.urlString(QString());
}

void SyncServiceStandIn::addAccount(const QString& uuid, const QString& accessToken) {
    QMutexLocker lock(&m_mutex);
    m_accounts.insert(uuid, accessToken);
}

void SyncServiceStandIn::addFault(const Fault& fault) {
    QMutexLocker lock(&m_mutex);
    m_faults << fault;
}

void SyncServiceStandIn::setBeforeAnswer(const QByteArray& method, const QString& resource,
                                         std::function<void()> hook) {
    QMutexLocker lock(&m_mutex);
    // The same form handle() looks up, for example "GET data.json". The object class is not part
    // of it, so one hook serves that resource for all classes.
    const QString key = QString::fromLatin1(method) + QLatin1Char(' ') + resource;
    if (hook)
        m_beforeAnswer.insert(key, std::move(hook));
    else
        m_beforeAnswer.remove(key);
}

void SyncServiceStandIn::clearFaults() {
    QMutexLocker lock(&m_mutex);
    m_faults.clear();
}

QHash<QString, QJsonObject> SyncServiceStandIn::records(const QString& account,
                                                        const QString& objectClass) const {
    QMutexLocker lock(&m_mutex);
    QHash<QString, QJsonObject> result;
    // Works on a copy of the collection, and value() gives an empty one for an unknown key, so
    // asking does not create a collection.
    const Collection c = m_collections.value(key(account, objectClass));
    for (auto it = c.records.cbegin(); it != c.records.cend(); ++it)
        result.insert(it.key(), it->values);
    return result;
}

QStringList SyncServiceStandIn::deletedUIDs(const QString& account, const QString& objectClass) const {
    QMutexLocker lock(&m_mutex);
    return m_collections.value(key(account, objectClass)).deletions.keys();
}

void SyncServiceStandIn::putRecord(const QString& account, const QString& objectClass,
                                   const QJsonObject& record, qint64 modified) {
    QMutexLocker lock(&m_mutex);
    QJsonObject r = record;
    // The argument overrides a "modified" the record may already carry; storeRecord reads the time
    // from there.
    r.insert(QStringLiteral("modified"), modified);
    storeRecord(collection(account, objectClass), r);
}

void SyncServiceStandIn::putDeletion(const QString& account, const QString& objectClass, const QString& uid,
                                     qint64 modified) {
    QMutexLocker lock(&m_mutex);
    storeDeletion(collection(account, objectClass), uid, modified);
}

int SyncServiceStandIn::requestCount(const QByteArray& method, const QString& resource) const {
    QMutexLocker lock(&m_mutex);
    return m_requestCounts.value(QString::fromLatin1(method) + QLatin1Char(' ') + resource);
}

void SyncServiceStandIn::clearRequestCounts() {
    QMutexLocker lock(&m_mutex);
    m_requestCounts.clear();
}

// Creates the collection on first use. The caller must hold m_mutex and keep holding it while it
// uses the reference.
SyncServiceStandIn::Collection& SyncServiceStandIn::collection(const QString& account,
                                                               const QString& objectClass) {
    return m_collections[key(account, objectClass)];
}

// The newest change wins, and a tie goes to the newcomer: over an entry modified at 200, an upload
// of 150 is ignored and one of 200 replaces it. This holds against a stored deletion too, so a
// record comes back only if it is at least as new as its deletion. The caller holds m_mutex.
void SyncServiceStandIn::storeRecord(Collection& c, const QJsonObject& record, const QString& session) {
    const QString uid = record.value(QStringLiteral("uid")).toString();
    if (uid.isEmpty())
        return;
    const qint64 modified = record.value(QStringLiteral("modified")).toInteger();
    const auto existing = c.records.constFind(uid);
    const auto deletion = c.deletions.constFind(uid);
    if (modified == 0 && (existing != c.records.cend() || deletion != c.deletions.cend()))
        return; // an all-objects upload never undoes what the service knows
    if (existing != c.records.cend() && existing->modified > modified)
        return;
    if (deletion != c.deletions.cend() && deletion->modified > modified)
        return;
    Entry entry;
    // The uid is the map key and the time has its own field, so both leave the values; a GET of
    // data.json puts them back.
    entry.values = record;
    entry.values.remove(QStringLiteral("uid"));
    entry.values.remove(QStringLiteral("modified"));
    entry.modified = modified;
    // Records and deletions draw from the same counter, so one token covers both lists. A replaced
    // record gets a new number and is thereby listed again.
    entry.sequence = ++c.sequence;
    entry.session = session;
    c.records.insert(uid, entry);
    // A uid is in one of the two maps at most; storeDeletion keeps the same rule from its side.
    c.deletions.remove(uid);
}

// A record newer than the deletion stays; at equal times the deletion wins. A uid without a record
// is noted as deleted all the same, so later uploads are measured against it. The caller holds
// m_mutex.
void SyncServiceStandIn::storeDeletion(Collection& c, const QString& uid, qint64 modified,
                                       const QString& session) {
    if (uid.isEmpty())
        return;
    if (const auto existing = c.records.constFind(uid);
        existing != c.records.cend() && existing->modified > modified)
        return;
    c.records.remove(uid);
    Entry entry;
    entry.modified = modified;
    entry.sequence = ++c.sequence;
    entry.session = session;
    c.deletions.insert(uid, entry);
}

Response SyncServiceStandIn::handle(const LoopbackHttpServer::Request& request) {
    // "/sync/<class>/<resource>"
    const QList<QByteArray> parts = request.path.split('/');
    // The leading slash makes the first part empty, so "/sync/Feed/data.json" splits into four
    // parts with "sync" second.
    if (parts.size() != 4 || parts[1] != "sync")
        return Response::withStatus(404, "Not Found");
    const QString objectClass = QString::fromUtf8(parts[2]);
    const QString resource = QString::fromUtf8(parts[3]);
    // The hook is copied under the lock but run without it, because it may call putRecord or
    // another method that takes m_mutex. It runs before the credentials are checked, so a request
    // that ends in 401 sets it off too.
    std::function<void()> hook;
    {
        QMutexLocker lock(&m_mutex);
        hook = m_beforeAnswer.value(QString::fromLatin1(request.method) + QLatin1Char(' ') + resource);
    }
    if (hook)
        hook();
    QMutexLocker lock(&m_mutex);
    // Counted ahead of the credentials and faults, so refused and dropped requests are included.
    m_requestCounts[QString::fromLatin1(request.method) + QLatin1Char(' ') + resource] += 1;

    // Basic credentials of a known account.
    const QByteArray authorization = request.header("Authorization");
    QString account;
    if (authorization.startsWith("Basic ")) {
        const QString pair = QString::fromUtf8(QByteArray::fromBase64(authorization.mid(6)));
        const qsizetype colon = pair.indexOf(QLatin1Char(':'));
        // The split is at the first colon, so a token may contain colons itself. The contains()
        // test is needed because value() gives an empty string for an unknown account, which would
        // equal an empty token.
        if (colon > 0 && m_accounts.value(pair.left(colon)) == pair.mid(colon + 1) &&
            m_accounts.contains(pair.left(colon)))
            account = pair.left(colon);
    }
    if (account.isEmpty()) {
        Response challenge = Response::withStatus(401, "Unauthorized");
        challenge.addHeader("WWW-Authenticate", "Basic realm=\"sync\"");
        return challenge;
    }

    // The fault that applies, if any.
    std::optional<Fault> fault;
    // The first fault in the order added that fits is used, and only one per request. An empty
    // method or resource fits any; `times` counts down to 0, where the fault is passed over, while
    // a negative value never runs out.
    for (Fault& f : m_faults) {
        if ((!f.method.isEmpty() && f.method != request.method) ||
            (!f.resource.isEmpty() && f.resource != resource) || f.times == 0)
            continue;
        if (f.times > 0)
            --f.times;
        fault = f;
        break;
    }
    // Drop, Stall and Flood return before the collection is touched, so an upload that meets one
    // of them is not stored.
    if (fault && fault->kind == FaultKind::Drop) {
        Response r;
        r.interruption = LoopbackHttpServer::Interruption::DropBeforeAnswer;
        return r;
    }
    if (fault && fault->kind == FaultKind::Stall) {
        Response r;
        r.interruption = LoopbackHttpServer::Interruption::StallBeforeAnswer;
        return r;
    }
    if (fault && fault->kind == FaultKind::Flood) {
        // 256 shifted left by 20 asks for 268435456 bytes. The length is widened to qint64 first
        // and then withheld from the client, which has to set its own limit.
        Response r = Response::generated(qint64(256) << 20, "application/json");
        r.contentLength = LoopbackHttpServer::kNoContentLength;
        return r;
    }

    // The extra 1 skips the question mark: "/sync/Feed/uids.json?since=5" leaves "since=5".
    // Without a query mid() starts past the end and gives an empty string.
    const QUrlQuery query(QString::fromUtf8(request.target.mid(request.path.size() + 1)));
    const auto parameter = [&](const QString& name) {
        return query.queryItemValue(name, QUrl::FullyDecoded);
    };
    Collection& c = collection(account, objectClass);
    int status = 200;
    QByteArray body;
    QByteArray token;

    if (resource == QLatin1String("uids.json") && (request.method == "HEAD" || request.method == "GET")) {
        if (request.method == "HEAD") {
            // HEAD only tells whether the collection holds a record, whatever `since` says.
            status = c.records.isEmpty() ? 204 : 200;
        } else {
            const qint64 since = parameter(QStringLiteral("since")).toLongLong();
            QJsonArray uids;
            const QString session = parameter(QStringLiteral("session"));
            // Leaves out what the asking session stored itself, so its own uploads do not come
            // back to it. With since=3 and session s1, entry 3 is too old, entry 4 from s1 is its
            // own, and entry 5 from s2 is listed. An entry without a session is listed for
            // everyone.
            for (auto it = c.records.cbegin(); it != c.records.cend(); ++it)
                if (it->sequence > since && (it->session.isEmpty() || it->session != session))
                    uids.append(it.key());
            // The latest number of the collection, not that of the last uid listed, so entries
            // skipped as the session's own are also behind the client next time.
            token = QByteArray::number(c.sequence);
            if (uids.isEmpty())
                status = 204;
            else
                body = json(uids);
        }
    } else if (resource == QLatin1String("data.json") && request.method == "GET") {
        const QJsonArray uids = QJsonDocument::fromJson(parameter(QStringLiteral("uids")).toUtf8()).array();
        QJsonArray records;
        for (const QJsonValue& uid : uids) {
            // A uid deleted since it was listed has no record any more and is left out, so the
            // answer can be shorter than the request.
            const auto it = c.records.constFind(uid.toString());
            if (it == c.records.cend())
                continue;
            QJsonObject record = it->values;
            record.insert(QStringLiteral("uid"), it.key());
            record.insert(QStringLiteral("modified"), it->modified);
            records.append(record);
        }
        body = json(records);
    } else if (resource == QLatin1String("data.json") &&
               (request.method == "POST" || request.method == "DELETE")) {
        // Checked before an item is stored, so a damaged or undigested upload changes nothing.
        if (request.header("Content-MD5") != digest(request.body))
            return Response::withStatus(400, "{\"error\":\"content digest\"}");
        const QJsonArray items = QJsonDocument::fromJson(request.body).array();
        const QString session = parameter(QStringLiteral("session"));
        for (const QJsonValue& item : items) {
            const QJsonObject object = item.toObject();
            if (request.method == "POST")
                storeRecord(c, object, session);
            else
                storeDeletion(c, object.value(QStringLiteral("uid")).toString(),
                              object.value(QStringLiteral("modified")).toInteger(), session);
        }
        // The number of items sent, including those storeRecord or storeDeletion passed over as
        // older.
        body = QJsonDocument(QJsonObject{{QStringLiteral("count"), items.size()}})
                   .toJson(QJsonDocument::Compact);
    } else if (resource == QLatin1String("deleted.json") && request.method == "GET") {
        const qint64 since = parameter(QStringLiteral("since")).toLongLong();
        QJsonArray uids;
        const QString session = parameter(QStringLiteral("session"));
        // The same choice as for uids.json, over the deletions. An empty result is sent as "[]"
        // with status 200 here, not as 204.
        for (auto it = c.deletions.cbegin(); it != c.deletions.cend(); ++it)
            if (it->sequence > since && (it->session.isEmpty() || it->session != session))
                uids.append(it.key());
        token = QByteArray::number(c.sequence);
        body = json(uids);
    } else {
        return Response::withStatus(404, "Not Found");
    }

    // From here on a fault alters only the answer: an upload has been stored by now, even if the
    // client is told otherwise. The body is emptied before its digest is taken, so the two still
    // agree.
    if (fault && fault->kind == FaultKind::EmptyBody)
        body.clear();
    Response r = Response::ok(body, "application/json");
    r.status = fault && fault->kind == FaultKind::Status ? fault->status : status;
    if (!token.isEmpty())
        r.addHeader("X-Sync-Token", token);
    // WrongDigest sends the digest of the body with an extra "x"; a fault of a kind not named here
    // leaves the header out.
    if (!fault || fault->kind == FaultKind::Status || fault->kind == FaultKind::EmptyBody)
        r.addHeader("Content-MD5", digest(body));
    else if (fault->kind == FaultKind::WrongDigest)
        r.addHeader("Content-MD5", digest(body + "x"));
    return r;
}
