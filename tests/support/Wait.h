#pragma once

#include <QTest>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// Waiting in tests: for a condition, never for a fixed time, so a slow machine makes a test
// slower but never wrong.

// Generous: a condition that holds at all holds long before this on any machine.
inline constexpr int kWaitTimeoutMs = 15000;

// Runs the event loop until `done` holds (true) or the time is up (false).
template <typename Condition> [[nodiscard]] bool waitUntil(Condition done, int timeoutMs = kWaitTimeoutMs) {
    return QTest::qWaitFor(done, timeoutMs);
}

// Delivers what is already queued for this thread (queued calls, due timers, deferred deletes)
// and what that queues in turn, until a turn delivers nothing. For checks that nothing more
// arrives once the work that could send it has ended.
void runPendingEvents();

// Holds the threads that pass it (a loopback server's handler, a worker) until the test opens it.
// Copies share one gate, so a handler may keep its own; a gate left shut lets threads through
// after kWaitTimeoutMs, so a failing test cannot hang.
class Gate {
public:
    void open() const {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->open = true;
        m_state->changed.notify_all();
    }
    // Blocks until the gate opens (true) or the time is up (false).
    bool pass() const {
        std::unique_lock<std::mutex> lock(m_state->mutex);
        return m_state->changed.wait_for(lock, std::chrono::milliseconds(kWaitTimeoutMs),
                                         [this] { return m_state->open; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
