#pragma once

#include "Url.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include "AudioSession.h"
class CDEpisode;
#include "PlaybackManager.h"

// What the player in the main window's title bar shows of the engine and the session, and the
// commands it forwards to them. Every derived value is announced when one of the values it
// depends on changes. No widgets here: the view (BRWindowPlayerView) shows these values.
class BRWindowPlayerViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY canPlayChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(QString title READ title NOTIFY titleChanged)
    Q_PROPERTY(QString timeValue READ timeValue NOTIFY timeValuesChanged)
    Q_PROPERTY(QString remainingTimeValue READ remainingTimeValue NOTIFY timeValuesChanged)
    Q_PROPERTY(double positionValue READ positionValue WRITE setPositionValue NOTIFY positionValueChanged)
    Q_PROPERTY(QString playButtonTooltip READ playButtonTooltip NOTIFY pausedChanged)
    Q_PROPERTY(QString playButtonImage READ playButtonImage NOTIFY pausedChanged)
    Q_PROPERTY(QString listsButtonImage READ listsButtonImage NOTIFY playlistChanged)
    Q_PROPERTY(QString skipForwardTooltip READ skipForwardTooltip NOTIFY skipTooltipsChanged)
    Q_PROPERTY(QString skipBackwardTooltip READ skipBackwardTooltip NOTIFY skipTooltipsChanged)
    Q_PROPERTY(bool imageButtonHidden READ imageButtonHidden NOTIFY loadingChanged)
public:
    // The shared engine and session unless others are given.
    explicit BRWindowPlayerViewModel(PlaybackManager* engine = nullptr, AudioSession* session = nullptr,
                                     QObject* parent = nullptr);
    ~BRWindowPlayerViewModel() override;

    PlaybackManager* playbackManager() const { return m_engine; }
    AudioSession* audioSession() const { return m_session; }

    bool canPlay() const;
    bool isLoading() const;
    // The feed and episode titles; after a failure, what went wrong before them.
    QString title() const;
    QString timeValue() const;
    QString remainingTimeValue() const;
    double positionValue() const;
    void setPositionValue(double value);
    QString playButtonTooltip() const;
    QString playButtonImage() const;
    QString playButtonAlternateImage() const { return playButtonImage() + QLatin1Char('H'); }
    QString listsButtonImage() const;
    QString listsButtonAlternateImage() const { return listsButtonImage() + QLatin1Char('H'); }
    // "PBAirPlaying" while the engine plays through a wireless output.
    QString airPlayButtonImage() const;
    QString airPlayButtonAlternateImage() const { return airPlayButtonImage() + QLatin1Char('H'); }
    QString skipForwardTooltip() const;
    QString skipBackwardTooltip() const;
    bool imageButtonHidden() const { return isLoading(); }

    // The position slider's dragged value (-1 outside a drag): the time texts follow the drag.
    double draggedPosition() const { return m_draggedPosition; }
    void setDraggedPosition(double value);

    // The artwork to show when the media file has none of its own: the episode's, else its feed's.
    Url artworkURL() const;

    // "Backward 10 seconds", "Forward 1 minute", "Backward 2 minutes".
    static QString skipInfoText(qint64 period, bool forward);

    // Commands.
    void pausePlay();
    void forward();
    void backward();

Q_SIGNALS:
    void canPlayChanged();
    void loadingChanged();
    void titleChanged();
    void timeValuesChanged();
    void positionValueChanged();
    void pausedChanged();
    void playlistChanged();
    void skipTooltipsChanged();
    void episodeChanged();

private:
    double restoredPosition(CDEpisode* episode) const;
    void sessionEpisodeChanged();
    void followEpisodeValues();
    qint64 skipPeriod(const QString& key) const;
    static QString titleOf(CDEpisode* episode);

    QPointer<PlaybackManager> m_engine;
    QPointer<AudioSession> m_session;
    CDEpisode* m_followedEpisode = nullptr;
    QMetaObject::Connection m_episodeValues;
    double m_draggedPosition = -1;
    QString m_failedTitle;
};
