/*
 * The entry points all reduce to one schedule() call on a queue belonging to the calling thread.
 * The queue cancels matching entries, starts a timer and stores the new entry with the timer's id.
 * timerEvent() finds the entry by that id, removes it and runs it if the target still exists. Each
 * queue is reached only through its own thread's storage, so the list has no lock.
 */
#include "HVPerform.h"

#include "HVMethodInvocation.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QPointer>
#include <QThreadStorage>
#include <QTimerEvent>

#include <cmath>
#include <vector>

namespace {

bool argumentsEqual(const QVariant& a, const QVariant& b) {
    if (a.isValid() != b.isValid())
        return false;
    return !a.isValid() || a == b;
}

// The pending calls of one thread, on that thread's event loop.
class CoalescedCallQueue : public QObject {
public:
    static CoalescedCallQueue* current() {
        // QThreadStorage owns the pointer and deletes the queue when its thread ends, which drops
        // calls still pending there.
        static QThreadStorage<CoalescedCallQueue*> queues;
        if (!queues.hasLocalData())
            queues.setLocalData(new CoalescedCallQueue);
        return queues.localData();
    }

    void schedule(QObject* target, const QString& operation, const QVariant& argument, double delay,
                  std::function<void(QObject*, const QVariant&)> call) {
        if (!target)
            return;
        for (auto it = m_pending.begin(); it != m_pending.end();) {
            // A deleted target reads as null here, so a new object at the same address cannot
            // match a stale entry.
            if (it->target.data() == target && it->operation == operation &&
                argumentsEqual(it->argument, argument)) {
                killTimer(it->timerId);
                it = m_pending.erase(it);
            } else {
                ++it;
            }
        }
        // A thread without an event loop would never run the call.
        if (!QAbstractEventDispatcher::instance())
            return;
        // Seconds become whole milliseconds: 0.25 gives 250, while a negative, NaN or infinite
        // delay gives 0. The cap at INT_MAX keeps the cast to int in range.
        const double milliseconds = std::isfinite(delay) ? std::max(0.0, std::round(delay * 1000.0)) : 0.0;
        const int timerId = startTimer(int(std::min(milliseconds, double(INT_MAX))), Qt::PreciseTimer);
        if (timerId == 0)
            return;
        m_pending.push_back({QPointer<QObject>(target), operation, argument, std::move(call), timerId});
    }

protected:
    void timerEvent(QTimerEvent* event) override {
        // QObject timers repeat until killed; this makes the call happen once.
        killTimer(event->timerId());
        for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
            if (it->timerId != event->timerId())
                continue;
            Pending pending = std::move(*it);
            m_pending.erase(it);
            // The call may request further calls, so it runs after the entry is gone.
            if (QObject* target = pending.target.data())
                pending.call(target, pending.argument);
            // The erase invalidated the iterator and the call may have grown the vector, so the
            // loop must not go on.
            return;
        }
    }

private:
    struct Pending {
        QPointer<QObject> target;
        QString operation;
        QVariant argument;
        std::function<void(QObject*, const QVariant&)> call;
        int timerId;
    };
    std::vector<Pending> m_pending;
};

} // namespace

void coalescedPerformSelector(QObject* target, const char* method, const QVariant& argument, double delay) {
    const QByteArray name(method);
    // The lambda holds its own copy of the name, since the caller's char pointer need not last
    // until the timer fires.
    CoalescedCallQueue::current()->schedule(
        target, QString::fromLatin1(name), argument, delay,
        [name](QObject* object, const QVariant& value) { invokeMethodByName(object, name, value); });
}

void coalescedPerformSelector(QObject* target, const char* method, double delay) {
    coalescedPerformSelector(target, method, QVariant(), delay);
}

void coalescedPerformSelector(QObject* target, const char* method) {
    coalescedPerformSelector(target, method, QVariant(), 0.0);
}

void coalescedPerform(QObject* target, const QString& key, double delay, std::function<void()> call) {
    // The argument is left absent, so these requests are told apart by target and key alone.
    CoalescedCallQueue::current()->schedule(target, key, QVariant(), delay,
                                            [call = std::move(call)](QObject*, const QVariant&) { call(); });
}

void coalescedPerform(QObject* target, const QString& key, const QVariant& argument, double delay,
                      std::function<void(const QVariant&)> call) {
    CoalescedCallQueue::current()->schedule(
        target, key, argument, delay,
        [call = std::move(call)](QObject*, const QVariant& value) { call(value); });
}
