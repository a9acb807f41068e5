#pragma once

#include <QObject>
#include <QString>

// Tells whether the previous run ended in a crash: a marker file exists while the program runs
// and is removed when it ends normally, so a marker found at start-up is the trace of a crash.
// The start-up check ends one event-loop turn after start(), when startupCheckDone is emitted.
class BRCrashGuard : public QObject {
    Q_OBJECT
public:
    // The marker lives in the logs' state folder unless a path is given.
    explicit BRCrashGuard(const QString& markerPath = {}, QObject* parent = nullptr);

    // Whether crash reports would be sent without asking (kept for when reports are sent).
    bool sendsAutomatically() const { return m_sendsAutomatically; }
    void setSendsAutomatically(bool value) { m_sendsAutomatically = value; }

    // Checks for the previous run's marker, writes this run's one and schedules startupCheckDone.
    void start();
    bool isStarted() const { return m_started; }
    bool previousRunCrashed() const { return m_previousRunCrashed; }
    // At a normal end: removes the marker.
    void markCleanExit();
    QString markerPath() const { return m_markerPath; }

Q_SIGNALS:
    void startupCheckDone();

private:
    QString m_markerPath;
    bool m_started = false;
    bool m_previousRunCrashed = false;
    bool m_sendsAutomatically = false;
};
