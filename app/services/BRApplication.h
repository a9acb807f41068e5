#pragma once

#include "Logger.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class OperationQueue;
class QNetworkInformation;

// The application object: the one instance of the process that owns the general operation
// queue, the loggers, the network class and the count of running network tasks. It is a plain
// QObject (not the QApplication) so that the store, feeds and downloads can reach it without
// depending on the shell, which supplies the parts that need the interface.
class BRApplication : public QObject {
    Q_OBJECT
    Q_PROPERTY(int networkAccessTechnology READ networkAccessTechnology WRITE setNetworkAccessTechnology
                   NOTIFY networkAccessTechnologyChanged)
public:
    enum NetworkAccess { NetworkUnreachable = 1, NetworkReachable = 6 };

    static BRApplication* sharedApplication();

    // 6 while the internet is reachable, 1 while not. Observers are told at every report, also
    // when the value stays the same. Values above 2 count as online, 3 to 5 as cellular.
    int networkAccessTechnology() const { return m_networkAccessTechnology.load(); }
    void setNetworkAccessTechnology(int technology);
    static bool isOnline(int technology) { return technology > 2; }
    static bool isCellular(int technology) { return technology >= 3 && technology <= 5; }

    // Reachability as the network monitor reports it (Online, or Unknown when no monitor can
    // tell) maps to 6; Disconnected, Local and Site (no internet) map to 1.
    enum class Reachability { Unknown, Disconnected, Local, Site, Online };
    static int networkClassFor(Reachability reachability);

    // Starts the network monitor (at launch, before any manager) and computes the network class
    // once; each later report of the monitor recomputes it on the main thread.
    void startNetworkMonitor();
    // Sets the network class from a reachability report and notes it in the console log.
    void updateNetworkClass(Reachability reachability);

    // Count of running network tasks; safe from any thread; never goes below 0.
    void retainNetworkActivity();
    void releaseNetworkActivity();
    int networkActivityCount() const { return m_networkActivity.load(); }

    // The log files. Subsystems do not write them directly: they log through their categories
    // ("brimlet.*") and the application's message handler writes the lines, those of
    // "brimlet.sync" to the sync log and the others to the application log.
    Logger& applicationLogger() { return *m_applicationLogger; }
    Logger& syncLogger() { return *m_syncLogger; }
    void writeLogMessage(QtMsgType type, const QMessageLogContext& context, const QString& message);

    // At launch: unless the previous run crashed, the log files of the previous run are deleted,
    // so each log holds the current run only (after a crash the new run appends to the old lines).
    // Fresh loggers then write the files; the earlier ones stay alive for callers that kept them.
    void initializeLoggers(bool previousRunCrashed);

    // The application's own console messages (everything written through qDebug/qInfo/qWarning
    // since installConsoleLogCapture), one "time message" line each, for crash reports.
    // The capture shares the message handler that the application installs when it is made.
    void installConsoleLogCapture();
    QString consoleLog() const;
    void appendConsoleMessage(const QString& message);

    // An alert for a failure of background work (a sync error): beeps and shows a modal alert with
    // one "OK" button. The shell installs the presenter; without one the error is logged.
    using BackgroundErrorPresenter = std::function<void(const QString& title, const QString& message)>;
    void setBackgroundErrorPresenter(BackgroundErrorPresenter presenter) {
        m_errorPresenter = std::move(presenter);
    }
    bool hasBackgroundErrorPresenter() const { return bool(m_errorPresenter); }
    void showBackgroundError(const QString& title, const QString& message, double duration = 4.0);

    // The general operation queue (cloud account requests, directory commands).
    OperationQueue* mainQueue();

    // Interface sounds: the shell installs the player and the playback-paused test.
    using SoundPlayer = std::function<void(const QString& name)>;
    void setSoundPlayer(SoundPlayer player) { m_soundPlayer = std::move(player); }
    void setPlaybackPausedTest(std::function<bool()> test) { m_isPlaybackPaused = std::move(test); }
    void playUISound(const QString& name);
    // The system beep (a refused action): the shell installs it; without it nothing sounds.
    void setBeeper(std::function<void()> beeper) { m_beeper = std::move(beeper); }
    void beep();

    // For tests: forget the instance so the next call makes a new one (new loggers, count 0).
    static void resetSharedApplicationForTesting();

Q_SIGNALS:
    void networkAccessTechnologyChanged(int technology);
    void networkActivityCountChanged(int count);

private:
    BRApplication();
    ~BRApplication() override;

    std::atomic<int> m_networkAccessTechnology{NetworkReachable};
    std::atomic<int> m_networkActivity{0};
    std::unique_ptr<Logger> m_applicationLogger;
    std::unique_ptr<Logger> m_syncLogger;
    std::vector<std::unique_ptr<Logger>> m_retiredLoggers;
    QNetworkInformation* m_networkInformation = nullptr;
    std::atomic<bool> m_capturesConsole{false};
    mutable QMutex m_consoleMutex;
    QList<QPair<QDateTime, QString>> m_consoleMessages;
    BackgroundErrorPresenter m_errorPresenter;
    OperationQueue* m_mainQueue = nullptr;
    SoundPlayer m_soundPlayer;
    std::function<bool()> m_isPlaybackPaused;
    std::function<void()> m_beeper;
};

// Plays the named interface sound while the interface sounds are on and playback is paused.
void PlayUISound(const QString& name, int ignored = 0);
