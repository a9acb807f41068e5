/*
 * Runs libpulse on a Qt event loop by filling a pa_mainloop_api with functions that turn its
 * events into socket notifiers and timers. ioNew, timeNew and deferNew enter each event in the set
 * for its kind, and a lambda passes the Qt signal on to libpulse's callback. The matching free
 * function takes the event out of its set, runs its destroy callback and deletes it. The functions
 * share one Events, found through api->userdata or the event's own pointer. Whatever uses the api
 * must be done with it before the PulseMainLoop goes, because the table is deleted with it.
 */
#include "PulseMainLoop.h"

#include <QSocketNotifier>
#include <QTimer>

#include <pulse/mainloop-api.h>

#include <sys/time.h>
#include <time.h>

#include <memory>
#include <set>

// The event types are opaque to libpulse's users; each main loop defines its own.
struct pa_io_event {
    PulseMainLoop::Events* events = nullptr;
    int fd = -1;
    pa_io_event_cb_t callback = nullptr;
    void* userdata = nullptr;
    // Null until ioSetDestroy sets it; ioFree calls it while the event is still valid.
    pa_io_event_destroy_cb_t destroy = nullptr;
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
};

struct pa_time_event {
    PulseMainLoop::Events* events = nullptr;
    pa_time_event_cb_t callback = nullptr;
    void* userdata = nullptr;
    pa_time_event_destroy_cb_t destroy = nullptr;
    // Kept as libpulse gave it, clock bit included, since the callback is handed a pointer to it.
    timeval when{};
    std::unique_ptr<QTimer> timer;
};

struct pa_defer_event {
    PulseMainLoop::Events* events = nullptr;
    pa_defer_event_cb_t callback = nullptr;
    void* userdata = nullptr;
    pa_defer_event_destroy_cb_t destroy = nullptr;
    std::unique_ptr<QTimer> timer;
};

struct PulseMainLoop::Events {
    // Its userdata points back to this struct, which is how the functions that create events find
    // it.
    pa_mainloop_api api{};
    QObject* owner = nullptr;
    std::set<pa_io_event*> io;
    std::set<pa_time_event*> time;
    std::set<pa_defer_event*> defer;
};

namespace {

// libpulse marks times on the monotonic clock with this bit of the microseconds.
constexpr long kMonotonicFlag = 1L << 30;

// Milliseconds from now until the absolute time, on the clock the time was given on.
int msecsUntil(const timeval& when) {
    timeval target = when;
    timespec now{};
    // Real microseconds stay below 1000000, so bit 30 is free to mark the clock; left in, it would
    // put the target about 1073 seconds too late.
    if (target.tv_usec & kMonotonicFlag) {
        target.tv_usec &= ~kMonotonicFlag;
        clock_gettime(CLOCK_MONOTONIC, &now);
    } else {
        clock_gettime(CLOCK_REALTIME, &now);
    }
    const long long targetUs = (long long)target.tv_sec * 1000000LL + target.tv_usec;
    const long long nowUs = (long long)now.tv_sec * 1000000LL + now.tv_nsec / 1000;
    // Rounded up so that the wait does not end early: 1500 us left give (1500 + 999) / 1000 = 2
    // ms, while a time 5000 us past gives -4 and so 0.
    const long long delta = (targetUs - nowUs + 999) / 1000;
    if (delta <= 0)
        return 0;
    return delta > 86400000LL ? 86400000 : int(delta);
}

// Hangup and error have no notifier of their own: the read notifier stands for them, and the
// callback is then told PA_IO_EVENT_INPUT.
void enableIo(pa_io_event* e, pa_io_event_flags_t flags) {
    e->read->setEnabled(flags & (PA_IO_EVENT_INPUT | PA_IO_EVENT_HANGUP | PA_IO_EVENT_ERROR));
    e->write->setEnabled(flags & PA_IO_EVENT_OUTPUT);
}

pa_io_event* ioNew(pa_mainloop_api* api, int fd, pa_io_event_flags_t flags, pa_io_event_cb_t callback,
                   void* userdata) {
    auto* events = static_cast<PulseMainLoop::Events*>(api->userdata);
    auto* e = new pa_io_event;
    e->events = events;
    e->fd = fd;
    e->callback = callback;
    e->userdata = userdata;
    e->read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    e->write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    // The lambda holds a bare pointer to e, so ioFree has to silence both notifiers before it
    // deletes e.
    QObject::connect(e->read.get(), &QSocketNotifier::activated, events->owner,
                     [e] { e->callback(&e->events->api, e, e->fd, PA_IO_EVENT_INPUT, e->userdata); });
    QObject::connect(e->write.get(), &QSocketNotifier::activated, events->owner,
                     [e] { e->callback(&e->events->api, e, e->fd, PA_IO_EVENT_OUTPUT, e->userdata); });
    enableIo(e, flags);
    events->io.insert(e);
    return e;
}

void ioFree(pa_io_event* e) {
    e->events->io.erase(e);
    e->read->setEnabled(false);
    e->write->setEnabled(false);
    if (e->destroy)
        e->destroy(&e->events->api, e, e->userdata);
    // The event may be freed from within its own notifier's signal: delete it afterwards.
    e->read.release()->deleteLater();
    e->write.release()->deleteLater();
    delete e;
}

void ioSetDestroy(pa_io_event* e, pa_io_event_destroy_cb_t destroy) {
    e->destroy = destroy;
}

// A null time disarms the event but keeps it registered; a time already past fires on a coming
// pass of the loop.
void timeRestart(pa_time_event* e, const timeval* when) {
    e->timer->stop();
    if (!when)
        return;
    e->when = *when;
    e->timer->start(msecsUntil(*when));
}

pa_time_event* timeNew(pa_mainloop_api* api, const timeval* when, pa_time_event_cb_t callback,
                       void* userdata) {
    auto* events = static_cast<PulseMainLoop::Events*>(api->userdata);
    auto* e = new pa_time_event;
    e->events = events;
    e->callback = callback;
    e->userdata = userdata;
    e->timer = std::make_unique<QTimer>();
    e->timer->setSingleShot(true);
    e->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(e->timer.get(), &QTimer::timeout, events->owner,
                     [e] { e->callback(&e->events->api, e, &e->when, e->userdata); });
    events->time.insert(e);
    timeRestart(e, when);
    return e;
}

void timeFree(pa_time_event* e) {
    e->events->time.erase(e);
    e->timer->stop();
    if (e->destroy)
        e->destroy(&e->events->api, e, e->userdata);
    // As in ioFree, the callback may be freeing its own event, so the timer has to outlive the
    // signal it is emitting.
    e->timer.release()->deleteLater();
    delete e;
}

void timeSetDestroy(pa_time_event* e, pa_time_event_destroy_cb_t destroy) {
    e->destroy = destroy;
}

void deferEnable(pa_defer_event* e, int enable) {
    if (enable)
        e->timer->start();
    else
        e->timer->stop();
}

pa_defer_event* deferNew(pa_mainloop_api* api, pa_defer_event_cb_t callback, void* userdata) {
    auto* events = static_cast<PulseMainLoop::Events*>(api->userdata);
    auto* e = new pa_defer_event;
    e->events = events;
    e->callback = callback;
    e->userdata = userdata;
    // A deferred event runs once per loop iteration for as long as it is enabled.
    e->timer = std::make_unique<QTimer>();
    e->timer->setInterval(0);
    QObject::connect(e->timer.get(), &QTimer::timeout, events->owner,
                     [e] { e->callback(&e->events->api, e, e->userdata); });
    events->defer.insert(e);
    deferEnable(e, 1);
    return e;
}

void deferFree(pa_defer_event* e) {
    e->events->defer.erase(e);
    e->timer->stop();
    if (e->destroy)
        e->destroy(&e->events->api, e, e->userdata);
    e->timer.release()->deleteLater();
    delete e;
}

void deferSetDestroy(pa_defer_event* e, pa_defer_event_destroy_cb_t destroy) {
    e->destroy = destroy;
}

void quit(pa_mainloop_api*, int) {
    // The Qt event loop is the application's; libpulse does not end it.
}

} // namespace

PulseMainLoop::PulseMainLoop(QObject* parent) : QObject(parent), m_events(new Events) {
    // The owner is the connections' context object, so callbacks run in the thread it lives in.
    m_events->owner = this;
    pa_mainloop_api& api = m_events->api;
    api.userdata = m_events;
    api.io_new = ioNew;
    api.io_enable = enableIo;
    api.io_free = ioFree;
    api.io_set_destroy = ioSetDestroy;
    api.time_new = timeNew;
    api.time_restart = timeRestart;
    api.time_free = timeFree;
    api.time_set_destroy = timeSetDestroy;
    api.defer_new = deferNew;
    api.defer_enable = deferEnable;
    api.defer_free = deferFree;
    api.defer_set_destroy = deferSetDestroy;
    api.quit = quit;
}

PulseMainLoop::~PulseMainLoop() {
    // Each free call erases the event from its set, so the loop takes begin() anew; a kept
    // iterator would be invalid. The Events goes last, as the free functions still use it.
    while (!m_events->io.empty())
        ioFree(*m_events->io.begin());
    while (!m_events->time.empty())
        timeFree(*m_events->time.begin());
    while (!m_events->defer.empty())
        deferFree(*m_events->defer.begin());
    delete m_events;
}

pa_mainloop_api* PulseMainLoop::api() {
    return &m_events->api;
}
