#pragma once

#include <QObject>
#include <QString>

class AudioSession;
class PlaybackLibrary;
class PlaybackManager;

// The engine's remote controls: the media-keys service (MPRIS on the session bus), run while the
// "EnableAppleMediaKeys" setting is on, the play/pause rule of the media keys, the headset and the
// tray menu, and the skip buttons' descriptions.
class PlaybackRemoteControl : public QObject {
    Q_OBJECT
public:
    PlaybackRemoteControl(PlaybackManager* engine, PlaybackLibrary* library);
    void setSession(AudioSession* session) { m_session = session; }

    // Toggles when an episode is open, else asks the session to play its current episode.
    void togglePlayPause();
    // Set up once, one main-loop turn after the engine is made.
    void initialize();
    bool isEnabled() const { return m_service != nullptr; }
    void setEnabled(bool enabled);
    QObject* service() const { return m_service; }
    // "Backward 10 seconds", "Forward 1 minute": the session episode's feed setting, else the global one.
    QString skipBackwardInfoText() const;
    QString skipForwardInfoText() const;
    static QString skipInfoText(qint64 period, bool forward);

private:
    PlaybackManager* m_engine;
    PlaybackLibrary* m_library;
    AudioSession* m_session = nullptr;
    QObject* m_service = nullptr;
    bool m_initialized = false;
};
