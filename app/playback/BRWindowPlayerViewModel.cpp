/*
 * Turns the state of the engine and the session into the texts, flags and image names the title
 * bar player shows. Nearly every getter follows one order: a ready engine supplies live values,
 * otherwise the session's episode supplies stored ones, otherwise a neutral placeholder is
 * returned. Values are computed on each read, and the signals only tell the view to read again. A
 * getter that starts to depend on another source therefore needs a matching connection in the
 * constructor or in followEpisodeValues(). Engine and session are held by guarded pointers and are
 * tested before use, as they may be destroyed first.
 */
#include "BRWindowPlayerViewModel.h"

#include "AudioSession.h"
#include "BRTimecodeValueTransformer.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "Localization.h"
#include "ManagedObjectContext.h"
#include "PlaybackManager.h"
#include "PlaybackSettings.h"
#include "UserDefaults.h"

#include <cmath>

namespace {

QString timecode(double seconds) {
    // Fractions are cut, not rounded, so 59.9 still shows as 59 seconds. An infinite or undefined
    // number, such as a duration not yet known, counts as 0.
    const double whole = std::isfinite(seconds) ? std::trunc(seconds) : 0;
    return BRTimecodeValueTransformer::registeredOrDefault()->transformedValue(whole).toString();
}

// An episode can be deleted or taken out of its context while the session still points to it; its
// values are not read then.
bool usable(CDEpisode* episode) {
    return episode && !episode->isDeleted() && episode->managedObjectContext();
}

} // namespace

BRWindowPlayerViewModel::BRWindowPlayerViewModel(PlaybackManager* engine, AudioSession* session,
                                                 QObject* parent)
    : QObject(parent), m_engine(engine ? engine : PlaybackManager::playbackManager()),
      m_session(session ? session : AudioSession::sharedAudioSession()) {
    PlaybackManager* e = m_engine;
    AudioSession* s = m_session;
    // canPlay(), isLoading(), the time texts and the position all branch on isReady(), so all of
    // them are announced together.
    connect(e, &PlaybackManager::readyChanged, this, [this] {
        Q_EMIT canPlayChanged();
        Q_EMIT loadingChanged();
        Q_EMIT timeValuesChanged();
        Q_EMIT positionValueChanged();
    });
    connect(e, &PlaybackManager::playingEpisodeChanged, this, &BRWindowPlayerViewModel::loadingChanged);
    connect(e, &PlaybackManager::waitingForLoadChanged, this, &BRWindowPlayerViewModel::loadingChanged);
    connect(e, &PlaybackManager::stateChanged, this, &BRWindowPlayerViewModel::loadingChanged);
    connect(e, &PlaybackManager::timeChanged, this, &BRWindowPlayerViewModel::timeValuesChanged);
    connect(e, &PlaybackManager::durationChanged, this, &BRWindowPlayerViewModel::timeValuesChanged);
    connect(e, &PlaybackManager::positionChanged, this, &BRWindowPlayerViewModel::positionValueChanged);
    connect(e, &PlaybackManager::pausedChanged, this, &BRWindowPlayerViewModel::pausedChanged);
    connect(e, &PlaybackManager::failedChanged, this, [this] {
        // The engine lets go of an episode it cannot play: its title is kept for the message.
        CDEpisode* failed = m_engine->isFailed() ? m_engine->playingEpisode() : nullptr;
        // Cleared when the failure is over, so an old title cannot turn up beside a later message.
        m_failedTitle = usable(failed) ? titleOf(failed) : QString();
        Q_EMIT titleChanged();
    });
    connect(s, &AudioSession::episodeChanged, this, &BRWindowPlayerViewModel::sessionEpisodeChanged);
    connect(s, &AudioSession::playlistChanged, this, [this] {
        Q_EMIT canPlayChanged();
        Q_EMIT playlistChanged();
    });
    // Covers the general skip periods; those set for a feed are reported through
    // followEpisodeValues().
    connect(&UserDefaults::standardUserDefaults(), &UserDefaults::valueChanged, this,
            [this](const QString& key) {
                if (key == PlaybackSettings::kPlayerSkipBackPeriod ||
                    key == PlaybackSettings::kPlayerSkipForwardPeriod)
                    Q_EMIT skipTooltipsChanged();
            });
    followEpisodeValues();
}

BRWindowPlayerViewModel::~BRWindowPlayerViewModel() = default;

// Moves on to the new episode before anything is announced, so a slot that reads values back
// already finds the new one followed. Every value that can come from the episode is then
// announced, even if it happens to be equal.
void BRWindowPlayerViewModel::sessionEpisodeChanged() {
    followEpisodeValues();
    Q_EMIT canPlayChanged();
    Q_EMIT titleChanged();
    Q_EMIT timeValuesChanged();
    Q_EMIT positionValueChanged();
    Q_EMIT skipTooltipsChanged();
    Q_EMIT episodeChanged();
}

// The stored position, duration and title of the session's episode change under the view
// (a pause saves the position, a sync brings another), and the per-feed skip periods with them.
void BRWindowPlayerViewModel::followEpisodeValues() {
    // Drops the connection for the previous episode, so at most one is live. On the first call the
    // handle is still empty and this does nothing.
    disconnect(m_episodeValues);
    m_followedEpisode = m_session ? m_session->episode() : nullptr;
    if (!usable(m_followedEpisode))
        return;
    m_episodeValues =
        connect(m_followedEpisode->managedObjectContext(), &ManagedObjectContext::objectValueChanged, this,
                [this](ManagedObject* object, const QString& key) {
                    if (!m_followedEpisode)
                        return;
                    // The context reports changes of all its objects, so they are filtered by
                    // object and key.
                    if (object == m_followedEpisode) {
                        if (key == QLatin1String("position") || key == QLatin1String("duration")) {
                            Q_EMIT timeValuesChanged();
                            Q_EMIT positionValueChanged();
                        } else if (key == QLatin1String("title")) {
                            Q_EMIT titleChanged();
                        }
                    } else if (object == m_followedEpisode->feed() && key == QLatin1String("title")) {
                        Q_EMIT titleChanged();
                    } else if (key == QLatin1String("value") || key == QLatin1String("properties")) {
                        Q_EMIT skipTooltipsChanged();
                    }
                });
}

bool BRWindowPlayerViewModel::canPlay() const {
    // With no ready engine, an episode in the session or an entry in the playlist is enough,
    // because pausePlay() can start either.
    return (m_engine && m_engine->isReady()) ||
           (m_session && (m_session->episode() || !m_session->playlist().isEmpty()));
}

bool BRWindowPlayerViewModel::isLoading() const {
    // Loading lasts while the engine has an episode but is not ready, or while it is waiting for a
    // load. An idle engine without an episode is not loading.
    return m_engine && ((m_engine->playingEpisode() && !m_engine->isReady()) || m_engine->isWaitingForLoad());
}

// Expects an episode that has passed usable(); it does not test for null itself.
QString BRWindowPlayerViewModel::titleOf(CDEpisode* episode) {
    const QString feedTitle = episode->feed() ? episode->feed()->title() : QString();
    return QStringLiteral("%1 - %2").arg(feedTitle, episode->cleanTitleUsingFeedTitle(feedTitle));
}

QString BRWindowPlayerViewModel::title() const {
    CDEpisode* episode = m_session ? m_session->episode() : nullptr;
    // An episode that could not be played says why where its title shows.
    const QString failure = m_engine ? m_engine->failureDescription() : QString();
    // The session's episode comes first. The title kept at the failure is used only when that
    // episode is gone and the engine still describes the failure.
    const QString title = usable(episode) ? titleOf(episode) : failure.isEmpty() ? QString() : m_failedTitle;
    if (failure.isEmpty())
        return title;
    return title.isEmpty() ? failure : QStringLiteral("%1 \u2013 %2").arg(failure, title);
}

// The session's episode not open in the engine shows where it was left, also by a run that ended
// during playback (whose crash-safe position is newer than the stored one).
double BRWindowPlayerViewModel::restoredPosition(CDEpisode* episode) const {
    return m_engine ? m_engine->savedPosition(episode) : double(episode->position());
}

QString BRWindowPlayerViewModel::timeValue() const {
    if (m_engine && m_engine->isReady()) {
        // A drag value is a fraction of the duration: 0.5 of 600 seconds shows "0:05:00" before
        // any seek. A negative value means no drag, and the engine's clock is used.
        const double t = m_draggedPosition >= 0 ? m_draggedPosition * m_engine->duration() : m_engine->time();
        return timecode(t);
    }
    CDEpisode* episode = m_session ? m_session->episode() : nullptr;
    if (usable(episode))
        return timecode(restoredPosition(episode));
    return QStringLiteral("-:--:--");
}

QString BRWindowPlayerViewModel::remainingTimeValue() const {
    if (m_engine && m_engine->isReady()) {
        const double t = m_draggedPosition >= 0 ? m_draggedPosition * m_engine->duration() : m_engine->time();
        const double whole = std::isfinite(t) ? std::trunc(t) : 0;
        // Both numbers are cut to whole seconds before subtracting, so elapsed and remaining add
        // up to the shown duration. For 40.9 of 100.2 seconds this gives 100 - 40 = 60; cutting
        // the difference of 59.3 would give 59, one second short.
        return timecode(std::trunc(m_engine->duration()) - whole);
    }
    CDEpisode* episode = m_session ? m_session->episode() : nullptr;
    // A position at or past the end, or an unknown duration of 0, gives the placeholder rather
    // than zero or a negative time.
    if (usable(episode) && restoredPosition(episode) < double(episode->duration()))
        return timecode(double(episode->duration()) - restoredPosition(episode));
    return QStringLiteral("--:--:--");
}

// Gives the position as a fraction: an episode left at 150 of 600 seconds gives 0.25. An episode
// left at its end gives 0, so the slider starts from the beginning. The drag is ignored here; it
// changes only the time texts.
double BRWindowPlayerViewModel::positionValue() const {
    if (m_engine && m_engine->isReady())
        return m_engine->position();
    CDEpisode* episode = m_session ? m_session->episode() : nullptr;
    // The test for a duration above 0 protects the division below.
    if (usable(episode) && restoredPosition(episode) < double(episode->duration()) && episode->duration() > 0)
        return restoredPosition(episode) / double(episode->duration());
    return 0;
}

void BRWindowPlayerViewModel::setPositionValue(double value) {
    if (m_engine)
        m_engine->setPosition(value);
    // Announced even without an engine or a change, so a bound control reads back the position
    // that really applies.
    Q_EMIT positionValueChanged();
}

// Takes the slider's fraction during a drag and -1 when it ends. Nothing is sought here, only the
// time texts are announced; seeking goes through setPositionValue().
void BRWindowPlayerViewModel::setDraggedPosition(double value) {
    if (value == m_draggedPosition)
        return;
    m_draggedPosition = value;
    Q_EMIT timeValuesChanged();
}

QString BRWindowPlayerViewModel::playButtonTooltip() const {
    return (!m_engine || m_engine->isPaused()) ? ls(QStringLiteral("Play")) : ls(QStringLiteral("Pause"));
}

QString BRWindowPlayerViewModel::playButtonImage() const {
    // BRWindowPlayerView compares this name to choose the button's icon, so changing it here alone
    // would break the icon.
    return (!m_engine || m_engine->isPaused()) ? QStringLiteral("WPPlayButton")
                                               : QStringLiteral("WPPauseButton");
}

QString BRWindowPlayerViewModel::listsButtonImage() const {
    return m_session && !m_session->playlist().isEmpty() ? QStringLiteral("PBContentsOpen")
                                                         : QStringLiteral("PBContents");
}

// The feed of the current episode is asked first and the general setting is used only without one,
// so the tooltips change with the episode.
qint64 BRWindowPlayerViewModel::skipPeriod(const QString& key) const {
    CDEpisode* episode = m_session ? m_session->episode() : nullptr;
    if (usable(episode) && episode->feed())
        return episode->feed()->integerForKey(key);
    return UserDefaults::standardUserDefaults().integerForKey(key);
}

QString BRWindowPlayerViewModel::skipInfoText(qint64 period, bool forward) {
    return PlaybackManager::skipInfoText(period, forward);
}

QString BRWindowPlayerViewModel::skipForwardTooltip() const {
    return skipInfoText(skipPeriod(PlaybackSettings::kPlayerSkipForwardPeriod), true);
}

QString BRWindowPlayerViewModel::skipBackwardTooltip() const {
    return skipInfoText(skipPeriod(PlaybackSettings::kPlayerSkipBackPeriod), false);
}

QString BRWindowPlayerViewModel::airPlayButtonImage() const {
    const bool wireless = m_engine && m_engine->audioEndpoint().isWireless();
    return wireless ? QStringLiteral("PBAirPlaying") : QStringLiteral("PBAirPlay");
}

// Returns an empty address when there is no usable episode or neither episode nor feed has a
// picture; the view then keeps its placeholder.
Url BRWindowPlayerViewModel::artworkURL() const {
    CDEpisode* episode = m_session ? m_session->episode() : nullptr;
    if (!usable(episode))
        return {};
    if (!episode->imageURL().isEmpty())
        return episode->imageURL();
    return episode->feed() ? episode->feed()->imageURL() : Url();
}

// An episode open in the engine comes first and is just toggled. Otherwise the session's episode
// is started, and failing that the first in the playlist. With none of these the call does
// nothing, matching canPlay() being false.
void BRWindowPlayerViewModel::pausePlay() {
    if (!m_engine || !m_session)
        return;
    if (m_engine->playingEpisode()) {
        if (m_engine->isPaused())
            m_engine->play();
        else
            m_engine->pause();
    } else if (m_session->episode()) {
        m_session->playEpisode(m_session->episode());
    } else if (!m_session->playlist().isEmpty()) {
        m_session->playEpisode(m_session->playlist().first());
    }
}

void BRWindowPlayerViewModel::forward() {
    // The engine applies the skip itself; the period read in this class serves only the tooltips.
    if (m_engine)
        m_engine->seekForward();
}

void BRWindowPlayerViewModel::backward() {
    if (m_engine)
        m_engine->seekBackward();
}
