#pragma once

#include <QObject>

struct pa_mainloop_api;

// PulseAudio's main-loop interface on the Qt event loop of the thread that owns it, so that the
// sound server's callbacks run on that thread (the main thread) and nowhere else: sockets
// through socket notifiers, timed and deferred events through timers.
class PulseMainLoop : public QObject {
    Q_OBJECT
public:
    explicit PulseMainLoop(QObject* parent = nullptr);
    // Every event still registered is freed (its destroy callback runs).
    ~PulseMainLoop() override;

    pa_mainloop_api* api();

    struct Events;

private:
    Events* m_events;
};
