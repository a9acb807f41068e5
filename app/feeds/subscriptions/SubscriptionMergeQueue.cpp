#include "SubscriptionMergeQueue.h"

#include "DatabaseManager.h"
#include "MainThread.h"
#include "OperationQueue.h"

#include <QElapsedTimer>
#include <QPointer>

#include <memory>

SubscriptionMergeQueue::SubscriptionMergeQueue(OperationQueue* parserQueue, QObject* parent)
    : QObject(parent), m_parserQueue(parserQueue) {}

void SubscriptionMergeQueue::append(std::function<void()> merge) {
    m_pending.append(std::move(merge));
    changeWaiting(1);
    scheduleTurn();
}

void SubscriptionMergeQueue::changeWaiting(int change) {
    m_waiting += change;
    m_parserQueue->setSuspended(m_waiting >= kMostWaitingMerges);
}

void SubscriptionMergeQueue::scheduleTurn() {
    if (m_turnQueued || m_pending.isEmpty())
        return;
    m_turnQueued = true;
    // A turn the queue drops without running it (when it is stopped) drops the merges waiting
    // for it, on whichever thread lets go of it.
    struct Turn {
        QPointer<SubscriptionMergeQueue> queue;
        bool ran = false;
        ~Turn() {
            if (!ran)
                runOnMain([queue = queue] {
                    if (queue)
                        queue->dropPending();
                });
        }
    };
    auto turn = std::make_shared<Turn>();
    turn->queue = this;
    DatabaseManager::sharedDatabaseManager()->enqueueSynchronizationBlock([this, turn] {
        turn->ran = true;
        runTurn();
    });
}

void SubscriptionMergeQueue::runTurn() {
    m_turnQueued = false;
    if (m_pending.isEmpty())
        return;
    QElapsedTimer turn;
    turn.start();
    // At least one merge a turn, then as many as the moment allows.
    do {
        const std::function<void()> next = m_pending.takeFirst();
        next();
        changeWaiting(-1);
    } while (!m_pending.isEmpty() && turn.elapsed() < kMergeTurnMs);
    scheduleTurn();
}

void SubscriptionMergeQueue::dropPending() {
    m_turnQueued = false;
    changeWaiting(-int(m_pending.size()));
    m_pending.clear();
}
