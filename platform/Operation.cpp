/*
 * Runs a piece of work in a fixed order: main() unless already cancelled, then the completion
 * block, then the finished flag and the waking of waiters. Atomic flags can be read without the
 * mutex, which guards the completion block and the wait.
 */
#include "Operation.h"

#include <QMutexLocker>

Operation::Operation() = default;
Operation::~Operation() = default;

void Operation::cancel() {
    // The exchange lets only the first call emit the signal.
    if (!m_cancelled.exchange(true))
        Q_EMIT cancelled();
}

void Operation::setCompletionBlock(std::function<void()> block) {
    QMutexLocker lock(&m_mutex);
    m_completion = std::move(block);
}

void Operation::start() {
    if (m_finished.load() || m_executing.exchange(true))
        return;
    if (!isCancelled())
        main();
    std::function<void()> completion;
    {
        QMutexLocker lock(&m_mutex);
        // Taken out under the lock but called without it, so the block may set another one without
        // deadlocking.
        completion = std::move(m_completion);
        m_completion = nullptr;
    }
    if (completion)
        completion();
    QMutexLocker lock(&m_mutex);
    m_executing = false;
    // Set under the mutex so that a waiter cannot miss the wake-up between its test and its wait.
    // As this follows the completion block, waiting inside that block would never end.
    m_finished = true;
    m_finishedCondition.wakeAll();
}

void Operation::waitUntilFinished() {
    QMutexLocker lock(&m_mutex);
    while (!m_finished.load())
        m_finishedCondition.wait(&m_mutex);
}

BlockOperation::BlockOperation(std::function<void(BlockOperation&)> block) : m_block(std::move(block)) {}

BlockOperation::BlockOperation(std::function<void()> block)
    : m_block([b = std::move(block)](BlockOperation&) { b(); }) {}

void BlockOperation::main() {
    if (m_block)
        m_block(*this);
}
