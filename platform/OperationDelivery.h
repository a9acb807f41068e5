#pragma once

#include "MainThread.h"
#include "Operation.h"

#include <QMutex>
#include <QMutexLocker>

#include <functional>
#include <memory>

// What a background operation hands to the main thread: its results, delivered later through
// the main event loop. By then the operation may have been cancelled (or destroyed); such a
// delivery does nothing. State is what the deliveries read (the delegate, result blocks, the
// operation's address): the operation changes it from any thread through update(), and each
// delivery works on a copy taken on the main thread.
//
// Keep it as a member of the operation: its end is the operation's end, after which deliveries
// are dropped too unless the operation is built with DeliverAfterDestruction (a result that is
// still wanted once the operation object is gone).
template <class State> class OperationDelivery {
public:
    enum Lifetime { DropAfterDestruction, DeliverAfterDestruction };

    // onCancel runs under the lock when the operation is cancelled (to forget a delegate, say).
    explicit OperationDelivery(Operation* operation, Lifetime lifetime = DropAfterDestruction,
                               std::function<void(State&)> onCancel = {})
        : m_shared(std::make_shared<Shared>()) {
        m_shared->dropWhenGone = lifetime == DropAfterDestruction;
        std::weak_ptr<Shared> weak = m_shared;
        QObject::connect(
            operation, &Operation::cancelled, operation,
            [weak, onCancel = std::move(onCancel)] {
                if (auto shared = weak.lock()) {
                    QMutexLocker lock(&shared->mutex);
                    shared->cancelled = true;
                    if (onCancel)
                        onCancel(shared->state);
                }
            },
            Qt::DirectConnection);
    }

    ~OperationDelivery() {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->gone = true;
    }

    OperationDelivery(const OperationDelivery&) = delete;
    OperationDelivery& operator=(const OperationDelivery&) = delete;

    bool isCancelled() const {
        QMutexLocker lock(&m_shared->mutex);
        return m_shared->cancelled;
    }

    // Reads or changes the state under the lock, from any thread.
    template <class F> decltype(auto) update(F&& f) const {
        QMutexLocker lock(&m_shared->mutex);
        return f(m_shared->state);
    }

    // Calls deliver(state) on the main thread, unless the operation has been cancelled or
    // (for DropAfterDestruction) destroyed by then.
    void deliver(std::function<void(const State&)> deliver) const {
        deliverFinally([deliver = std::move(deliver)](const State& state, bool cancelled) {
            if (!cancelled)
                deliver(state);
        });
    }

    // Calls deliver(state, cancelled) on the main thread also after a cancellation: for the last
    // report, which tells the owner that the operation ended either way.
    void deliverFinally(std::function<void(const State&, bool cancelled)> deliver) const {
        std::shared_ptr<Shared> shared = m_shared;
        runOnMain([shared, deliver = std::move(deliver)] {
            State state;
            bool cancelled;
            {
                QMutexLocker lock(&shared->mutex);
                if (shared->gone && shared->dropWhenGone)
                    return;
                state = shared->state;
                cancelled = shared->cancelled;
            }
            deliver(state, cancelled);
        });
    }

private:
    struct Shared {
        QMutex mutex;
        bool cancelled = false;
        bool gone = false;
        bool dropWhenGone = true;
        State state;
    };
    std::shared_ptr<Shared> m_shared;
};
