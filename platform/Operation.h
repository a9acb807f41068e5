#pragma once

#include <QMutex>
#include <QObject>
#include <QWaitCondition>

#include <atomic>
#include <functional>
#include <memory>

class OperationQueue;

// One unit of background work. Subclasses implement main(); a queue runs it on one of its
// threads. Cancelling only sets a flag that main() is expected to test; an operation cancelled
// before it started never runs its main().
class Operation : public QObject {
    Q_OBJECT
public:
    Operation();
    ~Operation() override;

    void cancel();
    bool isCancelled() const { return m_cancelled.load(); }
    bool isExecuting() const { return m_executing.load(); }
    bool isFinished() const { return m_finished.load(); }

    // Runs on the worker thread right after main() (also when cancelled before starting).
    void setCompletionBlock(std::function<void()> block);

    // Blocks the calling thread until the operation has finished. Never call it on the main
    // thread for an operation that waits for the main thread.
    void waitUntilFinished();

    // Runs the operation on the calling thread (what a queue does on its worker).
    void start();

    // Among waiting operations, a queue starts those of higher priority first (then in order).
    enum QueuePriority { QueuePriorityNormal = 0, QueuePriorityHigh = 8 };
    int queuePriority() const { return m_queuePriority.load(); }
    void setQueuePriority(int priority) { m_queuePriority = priority; }

Q_SIGNALS:
    void cancelled();

protected:
    virtual void main() = 0;

private:
    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_executing{false};
    std::atomic<bool> m_finished{false};
    std::atomic<int> m_queuePriority{QueuePriorityNormal};
    std::function<void()> m_completion;
    QMutex m_mutex;
    QWaitCondition m_finishedCondition;
};

// An operation made of a function; the function may ask the operation whether it was cancelled.
class BlockOperation : public Operation {
    Q_OBJECT
public:
    explicit BlockOperation(std::function<void(BlockOperation&)> block);
    explicit BlockOperation(std::function<void()> block);

protected:
    void main() override;

private:
    std::function<void(BlockOperation&)> m_block;
};

using OperationPtr = std::shared_ptr<Operation>;
