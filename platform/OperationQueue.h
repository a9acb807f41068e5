#pragma once

#include "Operation.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <deque>

class QThreadPool;

// Runs operations on its own threads, at most maxConcurrentOperationCount at once, in the order
// they were added. operationCount counts waiting and running operations; its change signal is
// always delivered on the thread that owns the queue (the main thread for the app's queues).
class OperationQueue : public QObject {
    Q_OBJECT
    Q_PROPERTY(int operationCount READ operationCount NOTIFY operationCountChanged)
public:
    explicit OperationQueue(const QString& name = {}, int maxConcurrentOperationCount = 4,
                            QObject* parent = nullptr);
    ~OperationQueue() override;

    QString name() const { return m_name; }
    int maxConcurrentOperationCount() const;
    void setMaxConcurrentOperationCount(int count);

    void addOperation(const OperationPtr& operation);
    OperationPtr addOperation(std::function<void()> block);

    // Waiting and running operations, in order.
    QList<OperationPtr> operations() const;
    int operationCount() const;

    void cancelAllOperations();

    // While suspended no waiting operation starts, except cancelled ones (which end at once), so
    // cancelling and waiting still empty the queue. Running operations go on.
    bool isSuspended() const;
    void setSuspended(bool suspended);

    // For tests and shutdown: waits until no operation is left. On the main thread it keeps
    // processing events, so operations that call back to the main thread can finish.
    void waitUntilAllOperationsAreFinished();

Q_SIGNALS:
    void operationCountChanged(int count);

private:
    void startWaiting();
    void finishOperation(const OperationPtr& operation);
    void announceCount();

    QString m_name;
    int m_maxConcurrent;
    bool m_suspended = false;
    mutable QMutex m_mutex;
    std::deque<OperationPtr> m_waiting;
    QList<OperationPtr> m_running;
    QThreadPool* m_pool;
};
