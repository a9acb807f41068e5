#pragma once

#include "BRActivity.h"
#include "BRActivityManager.h"

#include <QObject>
#include <QPointer>
#include <QToolButton>

#include <functional>

class BREpisodeServices;
class BRActivityManager;
class BRDownloadsPopoverViewController;
class QLineEdit;
class QWidget;

// A title-bar button drawn at half opacity while disabled and at 0.7 while its window is
// inactive.
class BRWindowButton : public QToolButton {
    Q_OBJECT
public:
    explicit BRWindowButton(QWidget* parent = nullptr);
    static double opacity(bool enabled, bool windowActive) {
        return !enabled ? 0.5 : windowActive ? 1.0 : 0.7;
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};

// The title-bar toolbar: the downloads button (shown while downloading) with the downloads
// popover it opens, the search field, and the player button. While downloads run it keeps one
// "Downloading…" activity in the activity list, titled and filled from the download manager.
class BRWindowToolbar : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool downloadButtonHidden READ downloadButtonHidden WRITE setDownloadButtonHidden NOTIFY
                   downloadButtonHiddenChanged)
public:
    static constexpr int kWidth = 250;
    static constexpr int kSearchFieldWidth = 140;
    static constexpr int kSearchFieldHeight = 21;

    // Without a player handler the player button plays the current episode of `episodes`.
    explicit BRWindowToolbar(BREpisodeServices* episodes = nullptr, QObject* parent = nullptr);
    ~BRWindowToolbar() override;

    QWidget* view();
    QLineEdit* searchField();
    QToolButton* downloadsButton();
    QToolButton* playerButton();

    bool downloadButtonHidden() const { return m_downloadButtonHidden; }
    void setDownloadButtonHidden(bool hidden);

    // What the toolbar reads of the download manager (the shared one unless set).
    struct DownloadState {
        bool caching = false;
        bool suspended = false;
        int episodes = 0;
        double progress = 0;
    };
    void setDownloadStateProvider(std::function<DownloadState()> provider) { m_state = std::move(provider); }
    DownloadState downloadState() const;
    // The activity list the download activity goes to (the shared one unless set).
    void setActivityManager(BRActivityManager* manager) { m_activityManager = manager; }
    BRActivityManager* activityManager() const;
    BRActivityPtr downloadActivity() const { return m_downloadActivity; }

    // The downloads popover hanging from the downloads button; it closes a tenth of a second
    // after its list became empty, and when the user clicks elsewhere.
    void popoverDownloads();
    bool isShowingDownloads() const { return !m_downloadsPopover.isNull(); }
    BRDownloadsPopoverViewController* downloadsPopover() const;

    void cacheManagerDidStartCachingNotification();
    void cacheManagerDidEndCachingNotification();
    void cacheManagerDidUpdateNotification();
    // The player button: the application's request to play with no episode named, which plays
    // the session's episode from where it was left (the embedded player then shows it).
    void showPlayer();
    void setShowPlayerHandler(std::function<void()> handler) { m_showPlayer = std::move(handler); }

Q_SIGNALS:
    void downloadButtonHiddenChanged(bool hidden);

private:
    void loadView();

    QPointer<QWidget> m_view;
    QLineEdit* m_searchField = nullptr;
    QToolButton* m_downloadsButton = nullptr;
    QToolButton* m_playerButton = nullptr;
    bool m_downloadButtonHidden = true;
    std::function<DownloadState()> m_state;
    std::function<void()> m_showPlayer;
    BREpisodeServices* m_episodes = nullptr;
    QPointer<BRActivityManager> m_activityManager;
    BRActivityPtr m_downloadActivity;
    QPointer<BRDownloadsPopoverViewController> m_downloadsPopover;
};
