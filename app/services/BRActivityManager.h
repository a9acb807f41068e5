#pragma once

#include "BRActivity.h"
#include "OperationQueue.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

// The one list of running activities that the activity panes show, and the queue on which
// several of those tasks run their work (at most three at once). The list is changed on the main
// thread only: the panes lay themselves out from its change signals.
class BRActivityManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<BRActivityPtr> activities READ activities NOTIFY activitiesChanged)
public:
    // A list of its own (tests); the application uses sharedManager().
    explicit BRActivityManager(QObject* parent = nullptr);
    ~BRActivityManager() override;

    // Created on the first call and kept for the life of the process.
    static BRActivityManager* sharedManager();

    // In the order added. The list keeps each activity alive while it is listed.
    const QList<BRActivityPtr>& activities() const { return m_activities; }

    // Appends the activity (also when it is listed already); none is ignored.
    void addActivity(const BRActivityPtr& activity);
    // Removes every entry of that activity; none is ignored. Observers hear of the change even
    // when the activity was not listed.
    void removeActivity(const BRActivityPtr& activity);

    OperationQueue* concurrentActivityQueue() const { return m_concurrentActivityQueue; }
    // Takes over the queue (it becomes a child of the manager).
    void setConcurrentActivityQueue(OperationQueue* queue);

Q_SIGNALS:
    // A pair around every change of the list: before and after, for the whole list.
    void activitiesAboutToChange();
    void activitiesChanged();

private:
    QList<BRActivityPtr> m_activities;
    QHash<const BRActivity*, qsizetype> m_entryCounts; // how often each is listed
    QPointer<OperationQueue> m_concurrentActivityQueue;
};
