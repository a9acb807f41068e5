#pragma once

#include "CacheRateMeter.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class CDEpisode;
class PowerAssertions;
class QTimer;

// How the download manager announces the course of its downloads: the named notifications (with
// the manager as their object), the update every 0.2 seconds and the combined rate while a run of
// downloads lasts, the computer kept awake meanwhile, and at the end of a successful run the
// "Downloads Finished" user notification and sound. A run starts with the first queued download
// and ends when every download of it has ended. Main thread.
class CacheAnnouncer : public QObject {
    Q_OBJECT
public:
    // Delivers the "Downloads Finished" user notification; the desktop's notification service
    // without one.
    using UserNotifier = std::function<void(const QString& title)>;

    CacheAnnouncer(QObject* poster, std::shared_ptr<PowerAssertions> assertions, UserNotifier notifier,
                   QObject* parent = nullptr);
    ~CacheAnnouncer() override;

    // A download was queued: the run starts with the first.
    void downloadQueued(CDEpisode* episode);
    // A download ended; the run ends with the last.
    void downloadEnded(CDEpisode* episode, bool succeeded);
    // The update notification (held back while a start or an end is being announced) and the rate.
    void postUpdate();
    // Downloads were removed: one episode's file, or several without an episode.
    void postDidClear(CDEpisode* episode = nullptr);
    void postFileReflectorsChanged();

    void bytesReceived(qint64 count) { m_rateMeter.received(count); }
    void restartRate() { m_rateMeter.restart(); }
    double rate() const { return m_rateMeter.rate(); }
    // The downloads queued in this run, ended ones included.
    qint64 totalOperationCount() const { return m_totalOps; }
    bool holdsPowerAssertion() const { return m_noSystemSleepAssertionID != 0; }

Q_SIGNALS:
    void rateChanged(double rate);
    // The end of a download was announced: the queue and the file index are due to be saved.
    void downloadEndAnnounced();

private:
    void startRun();
    void endRun(bool succeeded);
    void _endBackgroundTaskAfterSoundPlayed();

    QObject* m_poster;
    std::shared_ptr<PowerAssertions> m_powerAssertions;
    UserNotifier m_userNotifier;
    CacheRateMeter m_rateMeter;
    QTimer* m_updateTimer = nullptr;
    qint64 m_totalOps = 0;
    qint64 m_runningOps = 0;
    quint32 m_noSystemSleepAssertionID = 0;
    bool m_supressSendUpdate = false;
};
