#include "BRActivityManager.h"

#include "OperationQueue.h"

#include <mutex>

BRActivityManager::BRActivityManager(QObject* parent)
    : QObject(parent), m_concurrentActivityQueue(new OperationQueue(QStringLiteral("Activities"), 3, this)) {}

BRActivityManager::~BRActivityManager() = default;

BRActivityManager* BRActivityManager::sharedManager() {
    static BRActivityManager* instance = nullptr;
    static std::once_flag once;
    std::call_once(once, [] { instance = new BRActivityManager; });
    return instance;
}

void BRActivityManager::addActivity(const BRActivityPtr& activity) {
    if (!activity)
        return;
    Q_EMIT activitiesAboutToChange();
    m_activities.append(activity);
    ++m_entryCounts[activity.get()];
    Q_EMIT activitiesChanged();
}

void BRActivityManager::removeActivity(const BRActivityPtr& activity) {
    if (!activity)
        return;
    Q_EMIT activitiesAboutToChange();
    // Keep the activity alive until observers have seen the list without it.
    const BRActivityPtr keep = activity;
    // Activities mostly end in the order they began: look from the front and stop at the last
    // entry, so that ending the oldest of many costs no walk through the rest.
    const auto counted = m_entryCounts.find(keep.get());
    if (counted != m_entryCounts.end()) {
        qsizetype left = counted.value();
        m_entryCounts.erase(counted);
        for (qsizetype i = 0; left > 0 && i < m_activities.size();) {
            if (m_activities[i] == keep) {
                m_activities.remove(i);
                --left;
            } else {
                ++i;
            }
        }
    }
    Q_EMIT activitiesChanged();
}

void BRActivityManager::setConcurrentActivityQueue(OperationQueue* queue) {
    if (queue && queue->parent() != this)
        queue->setParent(this);
    m_concurrentActivityQueue = queue;
}
