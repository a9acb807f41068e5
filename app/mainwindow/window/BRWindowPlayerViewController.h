#pragma once

#include <QObject>
#include <QPointer>

class BRArtworkSource;
class AudioSession;
class BRWindowPlayerView;
class PlaybackManager;
class QWidget;

// The player embedded in the main window's title bar: it makes the player view over the
// playback engine and session (the shared ones unless others are given) and switches it between
// its full and minimal layouts for the window.
class BRWindowPlayerViewController : public QObject {
    Q_OBJECT
public:
    // The player's picture comes from `artwork` (none: no picture).
    explicit BRWindowPlayerViewController(PlaybackManager* engine = nullptr, AudioSession* session = nullptr,
                                          BRArtworkSource* artwork = nullptr, QObject* parent = nullptr);
    ~BRWindowPlayerViewController() override;
    static BRWindowPlayerViewController* viewController(PlaybackManager* engine = nullptr,
                                                        AudioSession* session = nullptr,
                                                        BRArtworkSource* artwork = nullptr,
                                                        QObject* parent = nullptr) {
        return new BRWindowPlayerViewController(engine, session, artwork, parent);
    }

    // The player view, made on first use.
    BRWindowPlayerView* view();
    bool isViewLoaded() const { return !m_view.isNull(); }
    bool showsMinimal() const { return m_showsMinimal; }
    void setShowsMinimal(bool minimal);

Q_SIGNALS:
    // The player's "show episode" action: reveal the playing episode in the window.
    void showCurrentEpisodeRequested();
    void showsMinimalChanged(bool minimal);

private:
    QPointer<PlaybackManager> m_engine;
    QPointer<AudioSession> m_session;
    BRArtworkSource* m_artwork = nullptr;
    QPointer<QWidget> m_view; // a BRWindowPlayerView
    bool m_showsMinimal = false;
};
