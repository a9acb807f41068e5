/*
 * Starts operations on a thread pool while fewer than the limit are running. An added operation
 * goes into m_waiting; startWaiting moves it to m_running and hands it to the pool, and
 * finishOperation takes it out and calls startWaiting again, so each end makes room for the next
 * start. The mutex guards both lists, the limit and the suspended flag. It is released before pool
 * starts and count signals, because finishOperation and announceCount lock it themselves.
 */
#include "OperationQueue.h"

#include "MainThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QThread>
#include <QThreadPool>

OperationQueue::OperationQueue(const QString& name, int maxConcurrentOperationCount, QObject* parent)
    : QObject(parent), m_name(name), m_maxConcurrent(std::max(1, maxConcurrentOperationCount)),
      m_pool(new QThreadPool(this)) {
    m_pool->setMaxThreadCount(m_maxConcurrent);
    m_pool->setExpiryTimeout(30000);
}

// Pool tasks hold a raw pointer to the queue, so the destructor waits for them. Cancelling first
// lets waiting operations through even when the queue is suspended.
OperationQueue::~OperationQueue() {
    cancelAllOperations();
    m_pool->waitForDone();
}

int OperationQueue::maxConcurrentOperationCount() const {
    QMutexLocker lock(&m_mutex);
    return m_maxConcurrent;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
    {
        QMutexLocker lock(&m_mutex);
        m_maxConcurrent = std::max(1, count);
        m_pool->setMaxThreadCount(m_maxConcurrent);
    }
    startWaiting();
}

void OperationQueue::addOperation(const OperationPtr& operation) {
    if (!operation)
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_waiting.push_back(operation);
    }
    announceCount();
    startWaiting();
}

OperationPtr OperationQueue::addOperation(std::function<void()> block) {
    auto operation = std::make_shared<BlockOperation>(std::move(block));
    addOperation(operation);
    return operation;
}

QList<OperationPtr> OperationQueue::operations() const {
    QMutexLocker lock(&m_mutex);
    QList<OperationPtr> all = m_running;
    for (const auto& op : m_waiting)
        all.append(op);
    return all;
}

int OperationQueue::operationCount() const {
    QMutexLocker lock(&m_mutex);
    return int(m_running.size() + m_waiting.size());
}

void OperationQueue::cancelAllOperations() {
    for (const auto& op : operations())
        op->cancel();
    startWaiting(); // a suspended queue still lets cancelled operations through
}

bool OperationQueue::isSuspended() const {
    QMutexLocker lock(&m_mutex);
    return m_suspended;
}

void OperationQueue::setSuspended(bool suspended) {
    {
        QMutexLocker lock(&m_mutex);
        if (m_suspended == suspended)
            return;
        m_suspended = suspended;
    }
    startWaiting();
}

// Picks the waiting operation with the highest priority; the strict comparison leaves ties to the
// one added first. With a limit of 2, one running and priorities low, high, high waiting, the
// first high starts and the others stay.
void OperationQueue::startWaiting() {
    QList<OperationPtr> toStart;
    {
        QMutexLocker lock(&m_mutex);
        while (!m_waiting.empty() && m_running.size() < m_maxConcurrent) {
            auto next = m_waiting.end();
            for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
                if (m_suspended && !(*it)->isCancelled())
                    continue;
                if (next == m_waiting.end() || (*it)->queuePriority() > (*next)->queuePriority())
                    next = it;
            }
            if (next == m_waiting.end())
                break;
            OperationPtr op = *next;
            m_waiting.erase(next);
            // Counted as running before the lock is released, so a concurrent call cannot fill the
            // same slot.
            m_running.append(op);
            toStart.append(op);
        }
    }
    for (const auto& op : toStart) {
        m_pool->start([this, op] {
            op->start();
            finishOperation(op);
        });
    }
}

void OperationQueue::finishOperation(const OperationPtr& operation) {
    {
        QMutexLocker lock(&m_mutex);
        m_running.removeOne(operation);
    }
    announceCount();
    startWaiting();
}

// Off the owning thread the signal is posted, and the count is read again on delivery, so
// listeners get the value of that moment.
void OperationQueue::announceCount() {
    const int count = operationCount();
    if (QThread::currentThread() == thread())
        Q_EMIT operationCountChanged(count);
    else
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT operationCountChanged(operationCount()); }, Qt::QueuedConnection);
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
    if (isMainThread()) {
        while (operationCount() > 0) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(1);
        }
        // Delivers events posted while the last operation was ending, such as count signals.
        QCoreApplication::processEvents();
    } else {
        while (operationCount() > 0)
            QThread::msleep(2);
    }
}
