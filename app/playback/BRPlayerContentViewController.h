#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class AudioSession;
class BRPlayerBookmarksViewController;
class BRPlayerChaptersViewController;
class BRPlayerContentTabControl;
class BRPlayerContentTabItem;
class BRPlayerContentTableCornerView;
class BRPlayerListViewController;
class BRPlayerUpNextViewController;
class PlaybackManager;
class QWidget;

// The player's side panel: a strip of three tabs (chapters, bookmarks, Up Next) over the list
// of the chosen tab. The last chosen tab is remembered across launches and shared by all panels.
class BRPlayerContentViewController : public QObject {
    Q_OBJECT
public:
    static const QString kSelectedTabKey; // "PlayerSelectedContentTabIdentifier"

    explicit BRPlayerContentViewController(PlaybackManager* engine = nullptr, AudioSession* session = nullptr,
                                           QObject* parent = nullptr);
    ~BRPlayerContentViewController() override;
    static BRPlayerContentViewController* viewController(QObject* parent = nullptr) {
        return new BRPlayerContentViewController(nullptr, nullptr, parent);
    }

    // Before the view is made.
    bool hidesBezel() const { return m_hidesBezel; }
    void setHidesBezel(bool hides) { m_hidesBezel = hides; }
    bool hudStyle() const { return m_hudStyle; }
    void setHudStyle(bool hud);

    QWidget* view();
    BRPlayerContentTabControl* tabControl();
    QWidget* contentView();
    BRPlayerContentTableCornerView* bezelView();
    void layoutSubviews();

    BRPlayerChaptersViewController* chaptersViewController() const { return m_chapters; }
    BRPlayerBookmarksViewController* bookmarksViewController() const { return m_bookmarks; }
    BRPlayerUpNextViewController* upNextViewController() const { return m_upNext; }
    BRPlayerListViewController* selectedViewController() const { return m_selected; }
    QList<BRPlayerContentTabItem*> items() const { return m_items; }

    // Brings that list to the front as if its tab was clicked.
    void selectTabItemWithViewController(BRPlayerListViewController* controller);

private:
    void buildView();
    void restoreSelection();
    void selectItem(BRPlayerContentTabItem* item);
    void show(BRPlayerListViewController* controller);

    PlaybackManager* m_engine = nullptr;
    AudioSession* m_session = nullptr;
    QPointer<QWidget> m_view;
    BRPlayerContentTabControl* m_tabControl = nullptr;
    QWidget* m_contentView = nullptr;
    BRPlayerContentTableCornerView* m_bezelView = nullptr;
    BRPlayerChaptersViewController* m_chapters = nullptr;
    BRPlayerBookmarksViewController* m_bookmarks = nullptr;
    BRPlayerUpNextViewController* m_upNext = nullptr;
    BRPlayerListViewController* m_selected = nullptr;
    QList<BRPlayerContentTabItem*> m_items;
    bool m_hidesBezel = false;
    bool m_hudStyle = false;
};
