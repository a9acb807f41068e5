#pragma once

#include "BRArtworkRequester.h"
#include "BRPlayerContentViewController.h"
#include "Url.h"

#include <QAbstractButton>
#include <QImage>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class AudioSession;
class BRPlayerContentViewController;
class BRPlayerControllerBackgroundView;
class BRPlayerSliderControl;
class BRPlayerWindow;
class BRPlayerWindowContentView;
class BRWindowPlayerViewModel;
class CDBookmark;
class HVWindowController;
class PlaybackManager;
class QGraphicsOpacityEffect;
class QLabel;
class QMenu;
class QPropertyAnimation;
class QTimer;
class QToolButton;
class QWidget;

// The separate player window: the mini player ("MiniPlayer") or the full-screen video player's
// controls ("VideoHudPlayer"). A 60-point control strip with the transport, the position and
// volume sliders, the artwork, the times, the output-device and contents buttons, and below it an
// optional panel with the chapters, bookmarks and Up Next. It shows what the engine and the
// session publish and sends the user's commands to them; its frame, panel state and panel height
// are kept per window name. In full-screen mode it takes the dark look and fades out 5 seconds
// after the last mouse movement outside it.
class BRPlayerWindowController : public QObject {
    Q_OBJECT
public:
    static constexpr int kStripHeight = 60;

    static BRPlayerWindowController* windowControllerWithName(const QString& name,
                                                              PlaybackManager* engine = nullptr,
                                                              AudioSession* session = nullptr,
                                                              QObject* parent = nullptr);
    BRPlayerWindowController(const QString& name, PlaybackManager* engine, AudioSession* session,
                             QObject* parent = nullptr);
    ~BRPlayerWindowController() override;

    QString name() const { return m_name; }
    // The window, loaded at its first use.
    BRPlayerWindow* window();
    bool isWindowLoaded() const { return m_window != nullptr; }
    void show();
    void close();

    bool playerAlwaysInFront() const { return m_playerAlwaysInFront; }
    void setPlayerAlwaysInFront(bool inFront);
    bool fullscreenMode() const { return m_fullscreenMode; }
    void setFullscreenMode(bool fullscreen);
    void setVideoCloseButton(QAbstractButton* button) { m_videoCloseButton = button; }
    void setWindowDidCloseBlock(std::function<void()> block) { m_windowDidCloseBlock = std::move(block); }
    // The artwork cache, as the embedded player asks it.
    void setArtworkRequester(BRArtworkRequester requester) { m_artworkRequester = std::move(requester); }

    void selectAndShowBookmark(CDBookmark* bookmark);

    // Actions.
    void pausePlay();
    void forward();
    void backward();
    void toggleContents();
    void closePlayer();
    void openMainWindow();
    void changeOutputDevice();

    // State, for the owner and tests.
    // The window's mode; its value is stored in the "PlayerWindowMode" setting.
    enum WindowMode { StripOnly = 0, WithContents = 1 };
    WindowMode windowMode() const { return m_windowMode; }
    bool controllerVisible() const { return m_controllerVisible; }
    QString displaySubtitle() const;
    QString defaultKeyForKey(const QString& key) const { return m_name + QLatin1Char('_') + key; }
    bool isHiddenForFullscreen() const;
    QWidget* controllerView() const;
    QWidget* contentView() const { return m_contentView; }
    QWidget* controlsView() const { return m_controlsView; }
    QWidget* infoView() const { return m_infoView; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* timeLabel() const { return m_timeLabel; }
    QLabel* remainingTimeLabel() const { return m_remainingLabel; }
    QToolButton* playButton() const { return m_playButton; }
    QMenu* outputDeviceMenu() const { return m_outputMenu; }
    BRPlayerContentViewController* contentsViewController() const { return m_contents; }
    BRWindowPlayerViewModel* viewModel() const { return m_model; }
    QTimer* fullscreenHideTimer() const { return m_fullscreenHideTimer; }

    // "{{x, y}, {w, h}}"; a text that is not such a rectangle, or one of no size, gives nothing.
    static QString stringFromRect(const QRect& rect);
    static std::optional<QRect> rectFromString(const QString& text);
    // The frame as it is when a screen's available area holds it, else moved onto the screen it
    // overlaps (or the primary screen's available area), centred across and a quarter down the
    // free height.
    static QRect fittedFrame(const QRect& frame);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    // Asks the owner to bring the main window forward: the main-window button.
    void showMainWindowRequested();
    // Asks the owner to end the full screen that this window's controls serve: Escape pressed
    // in the window in full-screen mode.
    void exitFullScreenRequested();

private:
    void loadWindow();
    void layoutWindowWithOldWindowMode(WindowMode oldMode);
    // In full-screen mode a movement shows the controls for a while.
    void windowMouseMoved();
    void placeStripAndPanel();
    void saveFrame();
    void restoreFrame();
    void showController(bool controls, bool animated);
    void fade(QPropertyAnimation* animation, double to);
    void controlsFadeFinished();
    void scheduleFullscreenHide();
    void setWindowShownForFullscreen(bool shown);
    void restyleImages();
    void reloadArtwork();
    void updateTexts();
    void windowWillClose();

    QString m_name;
    QPointer<PlaybackManager> m_engine;
    QPointer<AudioSession> m_session;
    BRWindowPlayerViewModel* m_model = nullptr;
    QPointer<BRPlayerWindow> m_window;
    QPointer<QObject> m_windowObject; // the same window, for the event filter
    HVWindowController* m_windowChrome = nullptr;
    bool m_playerAlwaysInFront = false;
    bool m_fullscreenMode = false;
    QPointer<QAbstractButton> m_videoCloseButton;
    std::function<void()> m_windowDidCloseBlock;
    BRArtworkRequester m_artworkRequester;
    QMetaObject::Connection m_willCloseConnection;
    WindowMode m_windowMode = StripOnly;
    WindowMode m_windowModeBeforeDragging = StripOnly;
    bool m_windowResizesProgrammatically = false;
    bool m_controllerVisible = false;
    bool m_closed = false;
    bool m_cursorHidden = false;
    bool m_hiddenForFullscreen = false;
    quint64 m_artworkGeneration = 0;

    BRPlayerWindowContentView* m_windowContentView = nullptr;
    BRPlayerControllerBackgroundView* m_controllerView = nullptr;
    QWidget* m_contentView = nullptr;
    QWidget* m_controlsView = nullptr;
    QWidget* m_infoView = nullptr;
    QToolButton* m_playButton = nullptr;
    QToolButton* m_rewindButton = nullptr;
    QToolButton* m_forwardButton = nullptr;
    QToolButton* m_mainWindowButton = nullptr;
    QToolButton* m_closeButton = nullptr;
    QToolButton* m_contentsButton = nullptr;
    QToolButton* m_airplayButton = nullptr;
    BRPlayerSliderControl* m_positionControl = nullptr;
    BRPlayerSliderControl* m_volumeControl = nullptr;
    QLabel* m_imageView = nullptr;
    QPointer<QGraphicsOpacityEffect> m_controlsOpacity;
    QPointer<QGraphicsOpacityEffect> m_infoOpacity;
    QPointer<QPropertyAnimation> m_controlsFade;
    QPointer<QPropertyAnimation> m_infoFade;
    QLabel* m_dividerLeft = nullptr;
    QLabel* m_dividerRight = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_subtitleLabel = nullptr;
    QLabel* m_infoTitleLabel = nullptr;
    QLabel* m_infoSubtitleLabel = nullptr;
    QLabel* m_timeLabel = nullptr;
    QLabel* m_remainingLabel = nullptr;
    QPointer<QMenu> m_outputMenu;
    QPointer<BRPlayerContentViewController> m_contents;
    QTimer* m_fullscreenHideTimer = nullptr;
    quint64 m_didEndObserver = 0;
};
