/*
 * Creates the process-wide application object on first use and installs the message handler that
 * feeds its console capture and log files. A Qt message passes through handleMessage() to the
 * current instance and then to the handler that was there before. Reachability reports are reduced
 * to a network class and announced by signal, and the count of network tasks is atomic, with its
 * signals queued to the object's thread. Alerts and sounds go through callbacks that the shell
 * installs.
 */
#include "BRApplication.h"

#include "MainThread.h"
#include "OperationQueue.h"
#include "ServicesLogging.h"
#include "ServicesSettings.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QNetworkInformation>
#include <QThread>

namespace {
// Read on any thread (worker operations ask for the network class); created under the mutex.
std::atomic<BRApplication*> g_application = nullptr;
QMutex g_applicationMutex;
QtMessageHandler g_previousMessageHandler = nullptr;
// Enough of the current run for a crash report without growing without bound.
constexpr int kMaxConsoleMessages = 2000;

// The process's one message handler: the console capture, the log files, then Qt's own output.
void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // Reads the pointer directly instead of calling sharedApplication(), which would lock
    // g_applicationMutex again if a message arrived while an instance is being made.
    if (BRApplication* application = g_application) {
        application->appendConsoleMessage(message);
        application->writeLogMessage(type, context, message);
    }
    if (g_previousMessageHandler)
        g_previousMessageHandler(type, context, message);
}

// Called with g_applicationMutex held, so two threads cannot both install it and chain the
// handler to itself.
void installMessageHandler() {
    // The flag outlives resetSharedApplicationForTesting(): a later instance needs no second
    // installation, since the handler looks up the current instance for each message.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    const QtMessageHandler previous = qInstallMessageHandler(handleMessage);
    g_previousMessageHandler = previous == handleMessage ? nullptr : previous;
}

BRApplication::Reachability fromMonitor(QNetworkInformation::Reachability reachability) {
    switch (reachability) {
    case QNetworkInformation::Reachability::Disconnected:
        return BRApplication::Reachability::Disconnected;
    case QNetworkInformation::Reachability::Local:
        return BRApplication::Reachability::Local;
    case QNetworkInformation::Reachability::Site:
        return BRApplication::Reachability::Site;
    case QNetworkInformation::Reachability::Online:
        return BRApplication::Reachability::Online;
    case QNetworkInformation::Reachability::Unknown:
        break;
    }
    // Values outside the listed cases also end here, and networkClassFor() counts Unknown as
    // reachable.
    return BRApplication::Reachability::Unknown;
}
} // namespace

BRApplication* BRApplication::sharedApplication() {
    // The acquire pairs with the release store below, so a thread that sees the pointer without
    // locking also sees the finished object.
    if (BRApplication* application = g_application.load(std::memory_order_acquire))
        return application;
    QMutexLocker lock(&g_applicationMutex);
    // Checked again under the lock, because another thread may have made the instance since the
    // first look; the mutex already gives the ordering, so relaxed is enough.
    BRApplication* application = g_application.load(std::memory_order_relaxed);
    if (!application) {
        application = new BRApplication;
        // A worker's first question must not leave the object living on its thread.
        if (QCoreApplication* core = QCoreApplication::instance();
            core && application->thread() != core->thread())
            application->moveToThread(core->thread());
        // Published only after the move to the main thread, so no other thread gets hold of the
        // object while its thread is changing.
        g_application.store(application, std::memory_order_release);
        installMessageHandler();
    }
    return application;
}

void BRApplication::resetSharedApplicationForTesting() {
    QMutexLocker lock(&g_applicationMutex);
    // The pointer is cleared before the destructor runs, so messages logged during destruction
    // find no instance. Pointers obtained earlier are invalid afterwards.
    delete g_application.exchange(nullptr);
}

BRApplication::BRApplication()
    : m_applicationLogger(std::make_unique<Logger>(QStringLiteral("Application.Log"))),
      m_syncLogger(std::make_unique<Logger>(QStringLiteral("Sync.Log"))) {}

BRApplication::~BRApplication() {
    // The queue is made on demand by mainQueue(), so it may still be null here.
    if (m_mainQueue) {
        m_mainQueue->cancelAllOperations();
        delete m_mainQueue;
    }
}

void BRApplication::setNetworkAccessTechnology(int technology) {
    m_networkAccessTechnology = technology;
    Q_EMIT networkAccessTechnologyChanged(technology);
}

// Gives only 1 or 6, so a monitor report never makes isCellular() true; values 3 to 5 have to come
// through setNetworkAccessTechnology().
int BRApplication::networkClassFor(Reachability reachability) {
    switch (reachability) {
    case Reachability::Online:
    case Reachability::Unknown: // no monitor can tell: do not hold the network back
        return NetworkReachable;
    case Reachability::Disconnected:
    case Reachability::Local:
    case Reachability::Site:
        break;
    }
    return NetworkUnreachable;
}

void BRApplication::startNetworkMonitor() {
    // Once a monitor is found, further calls do nothing; a second connection would announce each
    // report twice.
    if (m_networkInformation)
        return;
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
        m_networkInformation = QNetworkInformation::instance();
    if (m_networkInformation) {
        connect(m_networkInformation, &QNetworkInformation::reachabilityChanged, this,
                [this](QNetworkInformation::Reachability reachability) {
                    updateNetworkClass(fromMonitor(reachability));
                });
        // The signal reports changes only, so the present state is read once here, after
        // connecting.
        updateNetworkClass(fromMonitor(m_networkInformation->reachability()));
    } else {
        qInfo("No network monitor is available; the network counts as reachable");
        updateNetworkClass(Reachability::Unknown);
    }
}

void BRApplication::updateNetworkClass(Reachability reachability) {
    const int technology = networkClassFor(reachability);
    setNetworkAccessTechnology(technology);
    qInfo("%s", qPrintable(QStringLiteral("network changed: %1").arg(technology)));
}

// Belongs at launch, before other threads log: the logger members are empty between the moves and
// the new assignments. Retiring moves only the ownership, so references from applicationLogger()
// and syncLogger() stay valid.
void BRApplication::initializeLoggers(bool previousRunCrashed) {
    Logger::prepareLogsFolder(previousRunCrashed);
    m_retiredLoggers.push_back(std::move(m_applicationLogger));
    m_retiredLoggers.push_back(std::move(m_syncLogger));
    m_applicationLogger = std::make_unique<Logger>(QStringLiteral("Application.Log"));
    m_syncLogger = std::make_unique<Logger>(QStringLiteral("Sync.Log"));
}

void BRApplication::installConsoleLogCapture() {
    m_capturesConsole = true;
}

void BRApplication::writeLogMessage(QtMsgType type, const QMessageLogContext& context,
                                    const QString& message) {
    const QLatin1StringView category(context.category ? context.category : "");
    // A null category became "" above and is turned away here too. "brimlet.sync" must match in
    // full to reach the sync log; a name such as "brimlet.sync.feed" would go to the application
    // log.
    if (!category.startsWith(QLatin1StringView("brimlet.")))
        return; // Qt's own and uncategorised messages stay on the console
    Logger& logger = category == QLatin1StringView("brimlet.sync") ? syncLogger() : applicationLogger();
    logger.log(Logger::levelFor(type), context.function, context.line, message);
}

void BRApplication::appendConsoleMessage(const QString& message) {
    if (!m_capturesConsole)
        return;
    QMutexLocker lock(&m_consoleMutex);
    // With 2000 messages held, the oldest goes before the new one is added, so the list stays at
    // 2000.
    if (m_consoleMessages.size() >= kMaxConsoleMessages)
        m_consoleMessages.removeFirst();
    m_consoleMessages.append({QDateTime::currentDateTimeUtc(), message});
}

QString BRApplication::consoleLog() const {
    // Nothing may log while this lock is held: with capture on, the handler would enter
    // appendConsoleMessage() and wait for the same mutex.
    QMutexLocker lock(&m_consoleMutex);
    QString text;
    // Both values go into one arg() call, so a "%1" inside a message is left as text. Times were
    // stored in UTC, which the fixed +0000 relies on.
    for (const auto& [time, message] : m_consoleMessages)
        text += QStringLiteral("%1 %2\n").arg(time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000")),
                                              message);
    return text;
}

void BRApplication::showBackgroundError(const QString& title, const QString& message, double) {
    // The duration is not used: the alert stays until the user dismisses it.
    if (m_errorPresenter) {
        m_errorPresenter(title, message);
        return;
    }
    // The category begins with "brimlet.", so the message handler also writes this line to the
    // application log.
    qCWarning(lcApplication).noquote() << QStringLiteral("%1: %2").arg(title, message);
}

void BRApplication::retainNetworkActivity() {
    // The count is captured here, so the queued signal carries this call's result even if other
    // threads change it before delivery.
    const int count = ++m_networkActivity;
    QMetaObject::invokeMethod(
        this, [this, count] { Q_EMIT networkActivityCountChanged(count); }, Qt::QueuedConnection);
}

void BRApplication::releaseNetworkActivity() {
    int current = m_networkActivity.load();
    // A failed exchange reloads current. If two threads release at count 1, one stores 0 and the
    // other then sees 0 and leaves it, so the count cannot go negative.
    while (current > 0 && !m_networkActivity.compare_exchange_weak(current, current - 1)) {
    }
    const int count = m_networkActivity.load();
    QMetaObject::invokeMethod(
        this, [this, count] { Q_EMIT networkActivityCountChanged(count); }, Qt::QueuedConnection);
}

// Made on the first call without a lock, so first calls must not overlap on two threads.
OperationQueue* BRApplication::mainQueue() {
    if (!m_mainQueue)
        m_mainQueue = new OperationQueue(QStringLiteral("BRApplication.mainQueue"), 4);
    return m_mainQueue;
}

void BRApplication::playUISound(const QString& name) {
    if (!ServicesSettings::interfaceSoundsEnabled())
        return;
    // Without an installed test the sound is not held back; with one, it plays only while playback
    // is paused.
    if (m_isPlaybackPaused && !m_isPlaybackPaused())
        return;
    if (m_soundPlayer)
        m_soundPlayer(name);
}

void BRApplication::beep() {
    if (m_beeper)
        m_beeper();
}

// The second argument has no effect. The call creates the application object if there is none yet.
void PlayUISound(const QString& name, int) {
    BRApplication::sharedApplication()->playUISound(name);
}
