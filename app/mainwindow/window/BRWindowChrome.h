#pragma once

#include <QObject>
#include <QSize>
#include <QString>

class BRMainSplitView;
class BRMainWindow;
class BRWindowContentView;
class BRWindowFrameView;
class BRWindowPlayerViewController;
class BRWindowToolbar;
class BRWindowVideo;
class BRWindowView;
class QFrame;
class QToolButton;
class QWidget;

// The main window's chrome and layout: the title bar with the selector bar (the source buttons
// and the filter button), the embedded player and the toolbar, the content border, the places of
// the split view and the video area, the window's minimum size and the layout changes of full
// screen. It takes the window-delegate calls of the window.
class BRWindowChrome : public QObject {
    Q_OBJECT
public:
    explicit BRWindowChrome(QObject* parent = nullptr);

    // Makes the content view with the title bar, the content border and the selector bar; the
    // toolbar goes to the title bar's right end.
    void build(BRMainWindow* window, BRWindowToolbar* toolbar);
    // Puts the embedded player into the title bar, its bottom edge on the bar's, and lays the
    // window out with the split view and the video area below the title bar.
    void placePlayer(BRWindowPlayerViewController* player, BRMainSplitView* splitView, BRWindowVideo* video);

    BRWindowContentView* contentView() const { return m_contentView; }
    BRWindowView* titleBarView() const { return m_titleBar; }
    BRWindowFrameView* topBorderView() const { return m_topBorderView; }
    QWidget* windowSelectorBar() const { return m_windowSelectorBar; }
    QToolButton* subscriptionsButton() const { return m_subscriptionsButton; }
    QToolButton* playlistsButton() const { return m_playlistsButton; }
    QToolButton* filterButton() const { return m_filterButton; }
    QFrame* windowButtonSeparator() const { return m_windowButtonSeparator; }
    double contentBorderThickness() const { return m_contentBorder; }

    // Places the title bar, the content border, the split view and the video area.
    void layoutContent();
    // Re-lays out the title bar: after resizes, toolbar changes and (de)activation.
    void adjustViewLayout();
    // The source buttons follow the shown source.
    void updateSelectorButtons(bool subscriptions, bool lists);
    // The filter button shows the applied set's name (hidden with none).
    void updateFilterButton(const QString& filterSetName);
    // The free title-bar width that decides between the full and the minimal player.
    double freePlayerWidth() const;

    // Window-delegate calls (from the window).
    void windowDidResize();
    void windowDidBecomeKey();
    void windowWillEnterFullScreen();
    void windowDidEnterFullScreen();
    void windowWillExitFullScreen();
    void windowWillClose();
    // Maximising with Alt held asks for the separate player and closes this window instead
    // (false: the zoom is refused); otherwise the zoom goes ahead.
    bool windowShouldZoom(bool alternateHeld);
    // The window's minimum for a proposed size.
    QSize windowWillResize(const QSize& proposed);
    // Escape that nothing in the window took: leaves full screen while video shows, as a video
    // player does. False when it does nothing.
    bool cancelOperation();

Q_SIGNALS:
    void subscriptionsButtonClicked();
    void playlistsButtonClicked();
    void filterButtonClicked();
    void didEnterFullScreen();
    void willExitFullScreen();
    void separatePlayerRequested();

private:
    void layoutTitleBar(bool fullScreen);
    void layoutSelectorButtons();
    void moveWindowButtons();
    double leftPlayerLimit() const;
    // The filter button's width with the longest of the filter sets' names.
    int widestFilterButtonWidth() const;
    // The filter button's name, cut with an ellipsis where the player leaves too little room.
    void fitFilterButton();
    double rightPlayerLimit() const;
    void updateWindowPlayConfigWithWindowWidth(double width);

    BRMainWindow* m_window = nullptr;
    BRWindowToolbar* m_toolbar = nullptr;
    BRWindowPlayerViewController* m_player = nullptr;
    BRMainSplitView* m_splitView = nullptr;
    BRWindowVideo* m_video = nullptr;
    QString m_filterSetName;
    BRWindowContentView* m_contentView = nullptr;
    BRWindowView* m_titleBar = nullptr;
    BRWindowFrameView* m_topBorderView = nullptr;
    QWidget* m_windowSelectorBar = nullptr;
    QToolButton* m_subscriptionsButton = nullptr;
    QToolButton* m_playlistsButton = nullptr;
    QFrame* m_windowButtonSeparator = nullptr;
    QToolButton* m_filterButton = nullptr;
    double m_contentBorder = 10;
    bool m_fullScreen = false;
    bool m_movingWindowButtons = false;
};
