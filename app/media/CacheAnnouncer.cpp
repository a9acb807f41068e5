/*
 * Counts the downloads of a run and turns their starts and ends into notifications, a periodic
 * update, a sleep assertion and a closing sound. downloadQueued raises both counters and starts
 * the timer and the assertion when no timer exists; downloadEnded lowers m_runningOps and closes
 * the run at zero. m_totalOps falls back only when the run closes, so it also tells the first
 * download from later ones. While a start or an end waits to be posted, m_supressSendUpdate holds
 * back the periodic update.
 */
#include "CacheAnnouncer.h"

#include "BRApplication.h"
#include "CDEpisode.h"
#include "CacheManagerNotifications.h"
#include "Localization.h"
#include "MainThread.h"
#include "NotificationCenter.h"
#include "PowerAssertionService.h"
#include "UserDefaults.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QTimer>
#include <QVariant>

#include <utility>

namespace {

const QString kEnableManualDownloadFinishedNotification =
    QStringLiteral("EnableManualDownloadFinishedNotification");
constexpr int kCacheUpdateIntervalMs = 200;

// The pointer is stored as ManagedObject*, so observers should take out that type and cast it down
// to CDEpisode themselves.
QVariantMap cacheEpisodeUserInfo(CDEpisode* episode) {
    return {
        {CacheManagerNotifications::kEpisodeKey, QVariant::fromValue(static_cast<ManagedObject*>(episode))}};
}

// The desktop's notification service.
void deliverDownloadsFinishedToDesktop(const QString& title) {
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The argument types form the D-Bus signature of Notify, so the integer casts matter: 0
    // replaces no earlier notification, and -1 leaves the display time to the server.
    message << QStringLiteral("Brimlet") << quint32(0) << QString() << title << QString() << QStringList()
            << QVariantMap() << qint32(-1);
    QDBusConnection::sessionBus().send(message);
}

} // namespace

CacheAnnouncer::CacheAnnouncer(QObject* poster, std::shared_ptr<PowerAssertions> assertions,
                               UserNotifier notifier, QObject* parent)
    : QObject(parent), m_poster(poster), m_powerAssertions(std::move(assertions)),
      m_userNotifier(std::move(notifier)) {}

CacheAnnouncer::~CacheAnnouncer() {
    // A run cut short by destruction would otherwise go on keeping the computer awake.
    if (m_noSystemSleepAssertionID != 0 && m_powerAssertions)
        m_powerAssertions->release(m_noSystemSleepAssertionID);
}

void CacheAnnouncer::downloadQueued(CDEpisode* episode) {
    // The counter is read before it goes up: with A and B queued, A finds 0 and announces the
    // start, B finds 1 and announces an addition.
    NotificationCenter::defaultCenter().post(m_totalOps == 0
                                                 ? CacheManagerNotifications::kDidStartCaching
                                                 : CacheManagerNotifications::kDidAddEpisodeToCachingQueue,
                                             m_poster);
    m_supressSendUpdate = true;
    runOnMain(this, [this, episode] {
        NotificationCenter::defaultCenter().post(CacheManagerNotifications::kDidStartCachingEpisode, m_poster,
                                                 cacheEpisodeUserInfo(episode));
        m_supressSendUpdate = false;
    });
    ++m_totalOps;
    ++m_runningOps;
    if (!m_updateTimer)
        startRun();
}

void CacheAnnouncer::startRun() {
    m_updateTimer = new QTimer(this);
    m_updateTimer->setInterval(kCacheUpdateIntervalMs);
    connect(m_updateTimer, &QTimer::timeout, this, [this] { postUpdate(); });
    m_updateTimer->start();
    m_noSystemSleepAssertionID =
        m_powerAssertions ? m_powerAssertions->create(PowerAssertions::Type::PreventUserIdleSystemSleep,
                                                      QStringLiteral("Currently downloading"))
                          : 0;
}

void CacheAnnouncer::downloadEnded(CDEpisode* episode, bool succeeded) {
    m_supressSendUpdate = true;
    runOnMain(this, [this, episode] {
        NotificationCenter::defaultCenter().post(CacheManagerNotifications::kDidFinishCachingEpisode,
                                                 m_poster, cacheEpisodeUserInfo(episode));
        Q_EMIT downloadEndAnnounced();
        m_supressSendUpdate = false;
    });
    // The floor at 0 keeps the count usable after an unmatched end: from -1, the next download
    // would go to 0 and back to -1, and its run would never close.
    m_runningOps = std::max<qint64>(0, m_runningOps - 1);
    if (m_runningOps == 0)
        endRun(succeeded);
}

// The outcome passed in is that of the download that ended last; earlier results of the run do not
// enter.
void CacheAnnouncer::endRun(bool succeeded) {
    m_totalOps = 0;
    if (m_updateTimer) {
        m_updateTimer->stop();
        m_updateTimer->deleteLater();
        // The null pointer is what lets the next queued download start a new run.
        m_updateTimer = nullptr;
    }
    if (!succeeded) {
        _endBackgroundTaskAfterSoundPlayed();
    } else {
        if (UserDefaults::standardUserDefaults().boolForKey(kEnableManualDownloadFinishedNotification)) {
            if (m_userNotifier)
                m_userNotifier(ls(QStringLiteral("Downloads Finished")));
            else
                deliverDownloadsFinishedToDesktop(ls(QStringLiteral("Downloads Finished")));
        }
        PlayUISound(QStringLiteral("DownloadFinished"));
        // The assertion of this run is released, whatever run may have started meanwhile.
        const quint32 assertion = m_noSystemSleepAssertionID;
        runAfter(this, 1.0, [this, assertion] {
            if (assertion == 0)
                return;
            if (m_powerAssertions)
                m_powerAssertions->release(assertion);
            // If this run held assertion 7 and a new run took 8 within the second, 7 is released
            // and the member keeps 8 for the new run.
            if (m_noSystemSleepAssertionID == assertion)
                m_noSystemSleepAssertionID = 0;
        });
    }
    m_supressSendUpdate = true;
    runOnMain(this, [this] {
        NotificationCenter::defaultCenter().post(CacheManagerNotifications::kDidEndCaching, m_poster);
        m_supressSendUpdate = false;
    });
}

void CacheAnnouncer::postUpdate() {
    // The rate is given out even while the update notification is held back.
    if (m_rateMeter.update())
        Q_EMIT rateChanged(m_rateMeter.rate());
    if (!m_supressSendUpdate)
        NotificationCenter::defaultCenter().post(CacheManagerNotifications::kDidUpdate, m_poster);
}

void CacheAnnouncer::postDidClear(CDEpisode* episode) {
    if (episode)
        NotificationCenter::defaultCenter().post(CacheManagerNotifications::kDidClearCache, m_poster,
                                                 cacheEpisodeUserInfo(episode));
    else
        NotificationCenter::defaultCenter().post(CacheManagerNotifications::kDidClearCache, m_poster);
}

void CacheAnnouncer::postFileReflectorsChanged() {
    NotificationCenter::defaultCenter().post(CacheManagerNotifications::kDidUpdateFileReflectors, m_poster);
}

// Releases at once, since no sound is played after a failure. The ID is cleared only if the
// release succeeds, so the destructor can try again.
void CacheAnnouncer::_endBackgroundTaskAfterSoundPlayed() {
    if (m_noSystemSleepAssertionID != 0 && m_powerAssertions &&
        m_powerAssertions->release(m_noSystemSleepAssertionID))
        m_noSystemSleepAssertionID = 0;
}
