#pragma once

#include "BRArtworkRequester.h"
#include "Url.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>

class AudioSession;
class BRPlayerContentViewController;
class BRPlayerImageButton;
class BRPlayerSliderControl;
class BRPlayerTextFieldCell;
class BRWindowPlayerViewModel;
class PlaybackManager;
class QLabel;
#include <QMenu>
class QProgressBar;
class QToolButton;

// The player in the main window's title bar: play/pause, skips, the position slider with the
// time texts, the artwork (an overlay with the title covers the controls while the pointer rests
// on it), the output-device button and the contents button that opens the chapters, bookmarks
// and Up Next panel in a popup. It shows what the engine and the session publish (through its
// view model) and forwards the user's commands. Full width 520, minimal 222.
class BRWindowPlayerView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFullWidth = 520;
    static constexpr int kMinimalWidth = 222;
    static constexpr int kFullContentsX = 442;
    static constexpr int kMinimalContentsX = 180;
    static constexpr int kHeight = 38;

    explicit BRWindowPlayerView(PlaybackManager* engine = nullptr, AudioSession* session = nullptr,
                                QWidget* parent = nullptr);
    ~BRWindowPlayerView() override;

    BRWindowPlayerViewModel* viewModel() const { return m_model; }
    bool showsMinimal() const { return m_showsMinimal; }
    void setShowsMinimal(bool minimal);
    bool infoVisible() const { return m_infoVisible; }

    // The artwork cache; without it only pictures on disk are shown.
    void setArtworkRequester(BRArtworkRequester requester) { m_artworkRequester = std::move(requester); }
    const BRArtworkRequester& artworkRequester() const { return m_artworkRequester; }
    static constexpr int kArtworkSize = 320;

    // Actions of the controls.
    void pausePlay();
    void toggleContents();
    void changeOutputDevice();
    BRPlayerContentViewController* contentsPanel() const { return m_contentsPanel; }
    QWidget* contentsPopover() const { return m_contentsPopover; }
    QMenu* outputDeviceMenu() const { return m_outputMenu; }

    // The controls, for the window and for tests.
    QWidget* controllerView() const { return m_controllerView; }
    QWidget* infoView() const { return m_infoView; }
    BRPlayerSliderControl* positionControl() const { return m_positionControl; }
    BRPlayerImageButton* imageButton() const { return m_imageButton; }
    QToolButton* playButton() const { return m_playButton; }
    QToolButton* contentsButton() const { return m_contentsButton; }
    QLabel* timeLabel() const;
    QLabel* remainingTimeLabel() const;

    void showInfo(bool show, bool animated);
    // Shows the engine's current artwork, else asks for the episode's or its feed's picture.
    void reloadArtwork();

Q_SIGNALS:
    // Asks the application to reveal the playing episode in the main window.
    void showCurrentEpisodeRequested();

protected:
    bool event(QEvent* event) override;

private:
    void layout();
    void updateTexts();
    void updatePlayButton();
    void contentsPopoverDidClose();
    QPoint contentsPopoverPosition(const QSize& size) const;

    BRWindowPlayerViewModel* m_model = nullptr;
    bool m_showsMinimal = false;
    bool m_infoVisible = false;
    bool m_pointerOnArtwork = false;
    quint64 m_artworkGeneration = 0; // a delivery for an earlier reload is dropped
    QRect m_imageFrame;
    QWidget* m_controllerView = nullptr;
    QWidget* m_infoView = nullptr;
    BRPlayerTextFieldCell* m_titleLabel = nullptr;
    BRPlayerTextFieldCell* m_infoTimeLabel = nullptr;
    BRPlayerTextFieldCell* m_timeLabel = nullptr;
    BRPlayerTextFieldCell* m_remainingLabel = nullptr;
    BRPlayerSliderControl* m_positionControl = nullptr;
    BRPlayerImageButton* m_imageButton = nullptr;
    QProgressBar* m_progressIndicator = nullptr;
    QToolButton* m_backButton = nullptr;
    QToolButton* m_playButton = nullptr;
    QToolButton* m_forwardButton = nullptr;
    QToolButton* m_contentsButton = nullptr;
    QToolButton* m_airplayButton = nullptr;
    QPointer<QWidget> m_contentsPopover;
    QPointer<BRPlayerContentViewController> m_contentsPanel;
    QPointer<QMenu> m_outputMenu;
    BRArtworkRequester m_artworkRequester;
};
