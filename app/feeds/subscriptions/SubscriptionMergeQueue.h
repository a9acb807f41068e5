#pragma once

#include <QList>
#include <QObject>

#include <functional>

class OperationQueue;

// Refreshed feeds parsed and waiting for their merge on the main thread. The parsers can outrun
// the merging: past a few waiting, the parser queue is suspended until the merges catch up, so
// that a large refresh never holds every parsed feed in memory at once. One turn of the store's
// synchronisation queue runs all that wait (each turn costs a round trip between threads), for a
// moment of the main thread at most.
class SubscriptionMergeQueue : public QObject {
    Q_OBJECT
public:
    SubscriptionMergeQueue(OperationQueue* parserQueue, QObject* parent);

    // Queues a parsed feed's merge; the oldest runs first.
    void append(std::function<void()> merge);

private:
    void changeWaiting(int change);
    void scheduleTurn();
    void runTurn();
    // A turn the synchronisation queue dropped without running it: its merges go too.
    void dropPending();

    static constexpr int kMostWaitingMerges = 4;
    static constexpr int kMergeTurnMs = 10;
    OperationQueue* m_parserQueue;
    int m_waiting = 0;
    QList<std::function<void()>> m_pending;
    bool m_turnQueued = false;
};
