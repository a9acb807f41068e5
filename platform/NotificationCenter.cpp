/*
 * Delivers notifications by direct calls, working from a snapshot of the observer list. Posting
 * copies the matching entries under the mutex and calls the handlers after releasing it, so a
 * handler may itself post, add or remove observers without a deadlock. An observer added during a
 * post is not in its snapshot and first hears the next one.
 */
#include "NotificationCenter.h"

#include <QMutexLocker>

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never deleted, so it remains usable while other static objects are destroyed at exit.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

void NotificationCenter::post(const QString& name, QObject* object, const QVariantMap& userInfo) {
    QList<Entry> matching;
    {
        QMutexLocker lock(&m_mutex);
        for (const Entry& e : m_entries) {
            if (!e.name.isEmpty() && e.name != name)
                continue;
            if (e.hasSender && e.sender.data() != object)
                continue;
            matching.append(e);
        }
    }
    const Notification note{name, object, userInfo};
    for (const Entry& e : matching) {
        {
            // Skip observers removed by an earlier observer of this same post.
            QMutexLocker lock(&m_mutex);
            bool stillThere = false;
            for (const Entry& current : m_entries)
                if (current.token == e.token) {
                    stillThere = true;
                    break;
                }
            if (!stillThere || !e.owner)
                continue;
        }
        e.handler(note);
    }
}

quint64 NotificationCenter::addObserver(QObject* owner, const QString& name, Handler handler,
                                        QObject* sender) {
    Q_ASSERT(owner);
    QMutexLocker lock(&m_mutex);
    const quint64 token = m_nextToken++;
    // The owner is stored twice: the QPointer turns null when the owner dies, while the plain
    // address stays for comparison and is never dereferenced.
    m_entries.append(Entry{token, owner, owner, name, sender, sender != nullptr, std::move(handler)});
    lock.unlock();
    // The direct connection removes the entry on the destroying thread, before the owner's
    // destructor returns.
    connect(
        owner, &QObject::destroyed, this, [this, token] { removeObserver(token); }, Qt::DirectConnection);
    return token;
}

// An unknown token removes nothing, which is what happens when an owner dies after its observer
// was already removed.
void NotificationCenter::removeObserver(quint64 token) {
    QMutexLocker lock(&m_mutex);
    m_entries.removeIf([token](const Entry& e) { return e.token == token; });
}

void NotificationCenter::removeObserver(QObject* owner, const QString& name) {
    QMutexLocker lock(&m_mutex);
    m_entries.removeIf(
        [owner, &name](const Entry& e) { return e.ownerKey == owner && (name.isEmpty() || e.name == name); });
}
