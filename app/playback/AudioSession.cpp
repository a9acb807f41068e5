/*
 * Holds the current episode, the Up Next list, the sleep timer and two power assertions, and tells
 * the playback engine when to open, seek, pause or close. The episode and the list are saved in
 * the user defaults as object hashes, from which init() restores them at the next start. Clock,
 * library, alert and power services are reached through m_environment. Creation has a fixed order:
 * the session is constructed, published as the shared one, and only then given its engine by
 * init().
 */
#include "AudioSession.h"

#include "BRApplication.h"
#include "CacheManagerNotifications.h"
#include "NotificationCenter.h"
#include "PlaybackLibrary.h"
#include "PlaybackLogging.h"
#include "PlaybackManager.h"
#include "PlaybackNotifications.h"
#include "PlaybackSettings.h"
#include "SleepMonitor.h"
#include "UserDefaults.h"

#include <cmath>

namespace {

const QString kDisplayAssertionName = QStringLiteral("Playing video content");
const QString kSystemAssertionName = QStringLiteral("'Prevent Computer Sleep' preference active");

// Seconds between the ticking sound and the pause. The first sleep timer fires this much before
// the stop date.
constexpr double kWarningBeforeStop = 10;

AudioSession* s_shared = nullptr;

} // namespace

// The first call creates the session with a default environment, so special neighbours must be
// passed to makeSharedAudioSession() before anything asks for the session.
AudioSession* AudioSession::sharedAudioSession() {
    return s_shared ? s_shared : makeSharedAudioSession(PlaybackEnvironment{});
}

AudioSession* AudioSession::makeSharedAudioSession(const PlaybackEnvironment& neighbours) {
    // There is one shared session: a late call gets the existing one, and the neighbours it passed
    // are not used.
    if (s_shared) {
        qCWarning(lcPlayback) << "The playback session was made before its neighbours were wired in";
        return s_shared;
    }
    const PlaybackEnvironment environment = PlaybackEnvironment::standard(neighbours);
    // Published before init(): the engine made here finds this session.
    s_shared = new AudioSession(environment);
    s_shared->init(PlaybackManager::makeSharedPlaybackManager(environment, s_shared));
    return s_shared;
}

AudioSession::AudioSession(const PlaybackEnvironment& environment, QObject* parent)
    : QObject(parent), m_environment(environment.completed()) {}

AudioSession::~AudioSession() {
    if (s_shared == this)
        s_shared = nullptr;
    // The timer callbacks capture this, so both timers are stopped before the object is gone.
    // Assertions still held are given back as well.
    m_environment.clock->stop(m_playbackTimer);
    m_environment.clock->stop(m_delayedPause);
    if (m_environment.power) {
        if (m_noDisplaySleepAssertionID)
            m_environment.power->release(m_noDisplaySleepAssertionID);
        if (m_noSystemSleepAssertionID)
            m_environment.power->release(m_noSystemSleepAssertionID);
    }
}

void AudioSession::init(PlaybackManager* engine) {
    m_engine = engine;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // The -1 asks for the episode's stored position. The restore runs before the engine's signals
    // are connected, so what the engine emits meanwhile does not reach the handlers below.
    restorePlaybackState(defaults.stringForKey(PlaybackSettings::kPlaybackEpisode),
                         defaults.stringArrayForKey(PlaybackSettings::kPlaybackPlaylist), -1);

    if (m_engine) {
        connect(m_engine, &PlaybackManager::pausedChanged, this, &AudioSession::updateDisplaySleepAssertion);
        connect(m_engine, &PlaybackManager::chaptersChanged, this,
                &AudioSession::storeChaptersOfPlayingEpisode);
    }
    if (m_environment.sleepMonitor) {
        connect(m_environment.sleepMonitor.get(), &SleepMonitor::willSleep, this, [this] {
            if (m_engine)
                m_engine->pause();
        });
    }
    NotificationCenter::defaultCenter().addObserver(
        this, CacheManagerNotifications::kDidClearCache, [this](const Notification& notification) {
            // The episode is looked up on the posting thread. The call after it runs directly when
            // that is already the session's thread and is queued otherwise.
            CDEpisode* removed = m_environment.library->episodeFromVariant(
                notification.userInfo.value(CacheManagerNotifications::kEpisodeKey));
            // Posted on a worker now and then: the session acts on the main thread only.
            QMetaObject::invokeMethod(
                this, [this, removed] { downloadRemoved(removed); }, Qt::AutoConnection);
        });
    // Applied once by hand, because valueChanged only reports later changes of the preference.
    updateSystemSleepAssertion();
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == PlaybackSettings::kDisableAutoLock)
            updateSystemSleepAssertion();
    });
}

// ---------------------------------------------------------------------------------------------
// Current episode

void AudioSession::setEpisode(CDEpisode* episode) {
    // Sets and signals only; saving is left to the callers.
    if (m_episode == episode)
        return;
    m_episode = episode;
    Q_EMIT episodeChanged();
}

// Makes an episode current and opens it at the given time. With A playing and Up Next holding B
// and C, playing B with queueUpCurrent leaves A and C in the list. An unusable episode is ignored
// silently and one without a playable medium gives a beep; neither changes any state.
void AudioSession::playEpisode(CDEpisode* episode, bool queueUpCurrent, double time, bool exactTime) {
    if (!m_environment.library->isUsable(episode))
        return;
    if (!m_environment.library->hasPlayableMedium(episode)) {
        m_environment.alert->beep();
        return;
    }
    CDEpisode* previous = m_episode;
    // Must come before the old episode is queued: prependToUpNext() skips whatever is current and
    // would otherwise drop it. The same check keeps a restarted episode from being queued behind
    // itself.
    setEpisode(episode);
    removeFromList({episode});
    Q_EMIT playlistChanged();
    if (previous && queueUpCurrent && m_environment.library->isUsable(previous))
        prependToUpNext({previous});
    savePlaybackStateInUserDefaults();
    if (m_engine)
        m_engine->openWithEpisode(episode, time, exactTime);
    // Starting an episode lifts the temporary hold, so nextPlayableEpisode() can offer one again.
    m_continuousPlaybackTemporarilyDisabled = false;
}

void AudioSession::playChapter(CDChapter* chapter) {
    if (!chapter || !m_episode)
        return;
    // The target lies one second inside the chapter: a start of 120 gives 121. An episode already
    // loaded in the engine is only moved there; otherwise it is opened at that time.
    const double target = m_environment.library->chapterTimecode(chapter) + 1;
    if (m_engine && m_engine->playingEpisode() == m_episode) {
        m_engine->seekToTime(target, false);
        m_engine->play();
    } else {
        playEpisode(m_episode, true, target);
    }
}

// Closes the engine first and then forgets the current episode. The Up Next list stays, in memory
// and in the defaults.
void AudioSession::stop() {
    if (m_engine)
        m_engine->close();
    clear();
}

void AudioSession::clear() {
    setEpisode(nullptr);
    savePlaybackStateInUserDefaults();
}

// Looks at the head of the list only and takes nothing out. A head that cannot be played gives
// null; later entries are not tried in its place.
CDEpisode* AudioSession::nextPlayableEpisode() const {
    if (m_continuousPlaybackTemporarilyDisabled || m_episodeList.isEmpty())
        return nullptr;
    CDEpisode* head = m_episodeList.constFirst();
    if (!m_environment.library->isUsable(head))
        return nullptr;
    const int network = BRApplication::sharedApplication()->networkAccessTechnology();
    const bool localNetwork = BRApplication::isOnline(network) && !BRApplication::isCellular(network);
    // A downloaded episode needs no network. Otherwise a connection that is not cellular will do,
    // or the setting that permits streaming over cellular.
    const bool qualifies = m_environment.downloads->episodeIsCached(head) || localNetwork ||
                           PlaybackSettings::streamingOverCellular();
    if (!qualifies || !m_environment.library->hasPlayableMedium(head))
        return nullptr;
    return head;
}

// ---------------------------------------------------------------------------------------------
// Up Next

void AudioSession::removeFromList(const QList<CDEpisode*>& episodes) {
    m_episodeList.removeIf([&episodes](CDEpisode* e) { return episodes.contains(e); });
}

// Moves entries instead of duplicating them: nulls, repeats and the current episode are dropped,
// and the rest leave their old places before going to the front. With A, B, C in the list,
// prepending C and A gives C, A, B.
void AudioSession::prependToUpNext(const QList<CDEpisode*>& episodes) {
    QList<CDEpisode*> added;
    for (CDEpisode* e : episodes) {
        if (e && e != m_episode && !added.contains(e))
            added.append(e);
    }
    removeFromList(added);
    m_episodeList = added + m_episodeList;
    Q_EMIT playlistChanged();
    savePlaybackStateInUserDefaults();
}

void AudioSession::appendToUpNext(const QList<CDEpisode*>& episodes) {
    QList<CDEpisode*> added;
    for (CDEpisode* e : episodes) {
        if (e && e != m_episode && !added.contains(e))
            added.append(e);
    }
    // Removed before being added, so an episode already waiting moves to the end: appending A to
    // A, B, C gives B, C, A.
    removeFromList(added);
    m_episodeList += added;
    Q_EMIT playlistChanged();
    savePlaybackStateInUserDefaults();
}

void AudioSession::eraseEpisodesFromUpNext(const QList<CDEpisode*>& episodes) {
    removeFromList(episodes);
    Q_EMIT playlistChanged();
    savePlaybackStateInUserDefaults();
}

void AudioSession::eraseAllEpisodesFromUpNext() {
    m_episodeList.clear();
    savePlaybackStateInUserDefaults();
}

void AudioSession::insertUpNextEpisode(CDEpisode* episode, int index) {
    if (!episode)
        return;
    // The index is clamped, so a negative one inserts at the front and one past the end appends.
    m_episodeList.insert(qBound(0, index, int(m_episodeList.size())), episode);
    Q_EMIT playlistChanged();
    savePlaybackStateInUserDefaults();
}

void AudioSession::reorderUpNextEpisodeFromIndex(int from, int to) {
    if (from < 0 || from >= m_episodeList.size())
        return;
    // The target index counts in the list after the removal: in A, B, C, D, moving from 0 to 2
    // gives B, C, A, D, and from 0 to 3 appends A. Equal indexes keep the order but still signal
    // and save.
    if (from != to) {
        CDEpisode* moved = m_episodeList.takeAt(from);
        if (to < 0)
            to = 0;
        if (to >= m_episodeList.size())
            m_episodeList.append(moved);
        else
            m_episodeList.insert(to, moved);
    }
    Q_EMIT playlistChanged();
    savePlaybackStateInUserDefaults();
}

// ---------------------------------------------------------------------------------------------
// Saved state

void AudioSession::savePlaybackStateInUserDefaults() {
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    // Without a usable episode the hash is empty and the stored key is removed, so the next start
    // does not bring back an old episode.
    const QString hash =
        m_environment.library->isUsable(m_episode) ? m_environment.library->objectHash(m_episode) : QString();
    if (hash.isEmpty())
        defaults.removeObject(PlaybackSettings::kPlaybackEpisode);
    else
        defaults.setString(PlaybackSettings::kPlaybackEpisode, hash);
    QStringList hashes;
    for (CDEpisode* e : std::as_const(m_episodeList)) {
        // Entries that are unusable or lack a guid or hash are left out of the saved list but stay
        // in the one in memory.
        if (!m_environment.library->isUsable(e) || m_environment.library->guid(e).isEmpty())
            continue;
        const QString h = m_environment.library->objectHash(e);
        if (!h.isEmpty())
            hashes.append(h);
    }
    defaults.setObject(PlaybackSettings::kPlaybackPlaylist, hashes);
    defaults.synchronize();
}

// A restore is refused while the engine plays, since it could close or move what is running.
bool AudioSession::canRestorePlaybackState() const {
    return !m_engine || m_engine->isPaused();
}

void AudioSession::restorePlaybackState(const QString& episodeHash, const QStringList& playlistHashes,
                                        double time) {
    if (!canRestorePlaybackState())
        return;
    if (!episodeHash.isEmpty()) {
        CDEpisode* found = m_environment.library->episodeWithObjectHash(episodeHash);
        if (found) {
            if (m_engine) {
                // If the episode is already current and loaded, the engine only seeks, with a
                // negative time meaning the stored position. In other cases whatever the engine
                // holds is closed, and the found episode becomes current without being opened. A
                // hash that finds nothing leaves the current episode alone.
                if (found == m_episode && m_engine->playingEpisode() == found)
                    m_engine->seekToTime(time < 0 ? double(m_environment.library->storedPosition(found))
                                                  : time);
                else if (m_engine->playingEpisode())
                    m_engine->close();
            }
            setEpisode(found);
        }
    }
    QList<CDEpisode*> restored;
    for (const QString& hash : playlistHashes) {
        if (CDEpisode* e = m_environment.library->episodeWithObjectHash(hash); e && !restored.contains(e))
            restored.append(e);
    }
    // Unknown hashes and repeats were dropped above. If none is left, the present list is kept and
    // not emptied.
    if (!restored.isEmpty()) {
        m_episodeList = restored;
        Q_EMIT playlistChanged();
    }
    // Writes back what was really found, so hashes that no longer resolve disappear from the
    // defaults.
    savePlaybackStateInUserDefaults();
    NotificationCenter::defaultCenter().post(PlaybackNotifications::kDidRestorePlayback, this);
}

// ---------------------------------------------------------------------------------------------
// Sleep timer

void AudioSession::setTimerValue(int minutes) {
    // Sets, changes or cancels the sleep timer. Zero or less leaves no timer running and an
    // invalid stop date, which timerRemainingTime() reports as 0.
    m_timerValue = minutes;
    m_environment.clock->stop(m_playbackTimer);
    m_playbackTimer = 0;
    // A new setting, or none, replaces the old timer's pending pause as well.
    m_environment.clock->stop(m_delayedPause);
    m_delayedPause = 0;
    if (minutes > 0) {
        // For 30 minutes the stop date lies 1800 seconds ahead while the timer fires after 1790,
        // leaving the last 10 to stopPlaybackTimer().
        const double seconds = double(minutes) * 60.0;
        m_stopDate = m_environment.clock->now().addMSecs(qint64(seconds * 1000.0));
        m_playbackTimer = m_environment.clock->start(this, std::max(0.0, seconds - kWarningBeforeStop), false,
                                                     [this] { stopPlaybackTimer(); });
    } else {
        m_stopDate = QDateTime();
    }
    Q_EMIT timerValueChanged();
}

double AudioSession::timerRemainingTime() const {
    if (!m_stopDate.isValid())
        return 0;
    return std::max(0.0, double(m_environment.clock->now().msecsTo(m_stopDate)) / 1000.0);
}

// Runs at the warning, not at the end: it plays the sound and starts a second timer for the pause.
// The timer value and stop date stay set, so the remaining time goes on counting down.
void AudioSession::stopPlaybackTimer() {
    m_environment.clock->stop(m_playbackTimer);
    m_playbackTimer = 0;
    PlayUISound(QStringLiteral("ClockTicking"));
    m_environment.clock->stop(m_delayedPause);
    m_delayedPause = m_environment.clock->start(this, kWarningBeforeStop, false, [this] {
        // This timer has just fired, so its handle is cleared before setTimerValue() would try to
        // stop it.
        m_delayedPause = 0;
        if (m_timerValue == 0)
            return;
        setTimerValue(0);
        if (m_engine)
            m_engine->pause();
        m_stopDate = QDateTime();
    });
}

// ---------------------------------------------------------------------------------------------
// Power, chapters, sleep and removed downloads

void AudioSession::updateDisplaySleepAssertion() {
    if (!m_engine || !m_environment.power)
        return;
    // Runs at each change of the paused state and holds the assertion only for moving video. The
    // flag keeps a second assertion from being created while one is held.
    const bool paused = m_engine->isPaused();
    if (!paused && !m_preventingDisplaySleep && m_engine->isMovingVideo()) {
        const quint32 id = m_environment.power->create(PowerAssertions::Type::PreventUserIdleDisplaySleep,
                                                       kDisplayAssertionName);
        // An id of 0 means that nothing was created; the flag stays off and a later change tries
        // again.
        if (id) {
            m_noDisplaySleepAssertionID = id;
            m_preventingDisplaySleep = true;
        }
    } else if (paused && m_preventingDisplaySleep) {
        // After a failed release the id and flag are kept, so a later pause or the destructor can
        // try once more.
        if (m_environment.power->release(m_noDisplaySleepAssertionID)) {
            m_noDisplaySleepAssertionID = 0;
            m_preventingDisplaySleep = false;
        }
    }
}

void AudioSession::updateSystemSleepAssertion() {
    if (!m_environment.power)
        return;
    // Follows the preference alone, whether or not anything plays. The flag makes repeated calls
    // harmless: a second one with the same preference creates and releases nothing.
    const bool wanted = PlaybackSettings::preventSystemSleep();
    if (wanted && !m_preventingSystemSleep) {
        const quint32 id = m_environment.power->create(PowerAssertions::Type::PreventUserIdleSystemSleep,
                                                       kSystemAssertionName);
        if (id) {
            m_noSystemSleepAssertionID = id;
            m_preventingSystemSleep = true;
        }
    } else if (!wanted && m_preventingSystemSleep) {
        if (m_environment.power->release(m_noSystemSleepAssertionID)) {
            m_noSystemSleepAssertionID = 0;
            m_preventingSystemSleep = false;
        }
    }
}

void AudioSession::storeChaptersOfPlayingEpisode() {
    if (!m_engine || !m_engine->hasChapterList())
        return;
    // Takes the engine's episode and not m_episode, because the chapters belong to what the engine
    // has loaded. Chapters already stored are never replaced here.
    CDEpisode* episode = m_engine->playingEpisode();
    if (!m_environment.library->isUsable(episode) || m_environment.library->hasStoredChapters(episode))
        return;
    m_environment.library->storeChapters(episode, m_engine->chapters(), m_engine->duration());
    m_environment.library->save(true);
}

void AudioSession::downloadRemoved(CDEpisode* episode) {
    // Playback stops only when the removed download belongs to the current episode and automatic
    // stopping is not disabled. Episodes waiting in Up Next are left in the list.
    if (!episode || episode != m_episode || m_autoStopDisabled)
        return;
    stop();
}
