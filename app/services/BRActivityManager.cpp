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
    Q_EMIT activitiesChanged();
}

void BRActivityManager::removeActivity(const BRActivityPtr& activity) {
    if (!activity)
        return;
    Q_EMIT activitiesAboutToChange();
    // Keep the activity alive until observers have seen the list without it.
    const BRActivityPtr keep = activity;
    m_activities.removeAll(keep);
    Q_EMIT activitiesChanged();
}

void BRActivityManager::setConcurrentActivityQueue(OperationQueue* queue) {
    if (queue && queue->parent() != this)
        queue->setParent(this);
    m_concurrentActivityQueue = queue;
}
