/*
 * Turns the media-keys setting into a running or absent bus service, and answers play/pause
 * requests and requests for skip labels. initialize applies the stored setting and then follows
 * its changes, both through setEnabled, which creates or deletes the service; whether m_service is
 * set is the enabled state. The session pointer starts out null, so the methods that use it check
 * it first.
 */
#include "PlaybackRemoteControl.h"

#include "AudioSession.h"
#include "BRMprisService.h"
#include "Localization.h"
#include "PlaybackLibrary.h"
#include "PlaybackLogging.h"
#include "PlaybackManager.h"
#include "PlaybackSettings.h"
#include "UserDefaults.h"

PlaybackRemoteControl::PlaybackRemoteControl(PlaybackManager* engine, PlaybackLibrary* library)
    : m_engine(engine), m_library(library) {}

void PlaybackRemoteControl::togglePlayPause() {
    if (m_engine->playingEpisode()) {
        // An open episode is toggled on the engine directly; the session is asked only when the
        // engine has none.
        if (m_engine->isPaused())
            m_engine->play();
        else
            m_engine->pause();
        return;
    }
    if (m_session && m_session->episode())
        m_session->playEpisode(m_session->episode());
}

void PlaybackRemoteControl::initialize() {
    if (m_initialized)
        return;
    m_initialized = true;
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    setEnabled(PlaybackSettings::mediaKeysEnabled());
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == PlaybackSettings::kEnableAppleMediaKeys)
            setEnabled(PlaybackSettings::mediaKeysEnabled());
    });
}

void PlaybackRemoteControl::setEnabled(bool enabled) {
    if (enabled && !m_service) {
        // The service gets the session pointer as it is at this moment, and setSession does not
        // pass a later one on.
        auto* service = new BRMprisService(m_engine, m_session, m_engine);
        if (!service->registerOnBus()) {
            qCWarning(lcPlayback) << "The media keys cannot be offered:" << service->lastError();
            // m_service stays null after a failed registration, so isEnabled reports false and a
            // later setEnabled(true) tries again.
            delete service;
            return;
        }
        m_service = service;
    } else if (!enabled && m_service) {
        delete m_service;
        m_service = nullptr;
    }
}

QString PlaybackRemoteControl::skipInfoText(qint64 period, bool forward) {
    if (period == 60)
        return forward ? ls(QStringLiteral("Forward 1 minute")) : ls(QStringLiteral("Backward 1 minute"));
    if (period < 60)
        return (forward ? ls(QStringLiteral("Forward %1 seconds"))
                        : ls(QStringLiteral("Backward %1 seconds")))
            .arg(period);
    // Integer division drops the rest: 90 seconds reads as 1 in the plural text, 120 as 2.
    return (forward ? ls(QStringLiteral("Forward %1 minutes")) : ls(QStringLiteral("Backward %1 minutes")))
        .arg(period / 60);
}

QString PlaybackRemoteControl::skipBackwardInfoText() const {
    CDEpisode* episode = m_session ? m_session->episode() : nullptr;
    return skipInfoText(m_library->feedInteger(episode, PlaybackSettings::kPlayerSkipBackPeriod), false);
}

QString PlaybackRemoteControl::skipForwardInfoText() const {
    CDEpisode* episode = m_session ? m_session->episode() : nullptr;
    return skipInfoText(m_library->feedInteger(episode, PlaybackSettings::kPlayerSkipForwardPeriod), true);
}
