#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class AudioSession;
class PlaybackManager;

// The media keys and headset buttons of the desktop: the MPRIS2 player
// "org.mpris.MediaPlayer2.brimlet" on the session bus. Play/pause follows the engine's play/pause
// rule, Next and Previous skip forward and backward by the skip periods; the player's state,
// position, rate and the playing episode (with its artwork address) are published, and seeks
// announced. Registered while it exists.
class BRMprisService : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.brimlet";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

    BRMprisService(PlaybackManager* engine, AudioSession* session, QObject* parent = nullptr);
    ~BRMprisService() override;

    // Takes the service name on the session bus; false (lastError says why) when there is no bus
    // or the name is taken.
    bool registerOnBus(const QDBusConnection& connection = QDBusConnection::sessionBus());
    QString lastError() const { return m_lastError; }
    // The name taken on the bus: kServiceName, or its ".instance<pid>" form when that was taken.
    const QString& serviceName() const { return m_serviceName; }

    PlaybackManager* engine() const { return m_engine; }
    AudioSession* session() const { return m_session; }

    // What the Player interface publishes.
    QString playbackStatus() const;
    QVariantMap metadata() const;
    qlonglong positionMicroseconds() const;
    bool canPlay() const;
    bool canSkip() const;
    // Announces changed properties of the Player interface.
    void announce(const QVariantMap& changed);
    void announceState();

private:
    QPointer<PlaybackManager> m_engine;
    QPointer<AudioSession> m_session;
    QDBusConnection m_connection;
    bool m_registered = false;
    QString m_serviceName;
    QString m_lastError;
    QVariantMap m_published;
};
