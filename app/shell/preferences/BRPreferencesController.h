#pragma once

#include "PreferencesController.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <functional>

class CloudAccountService;
class QActionGroup;
class QToolBar;
class QVariantAnimation;

// The preferences window: a toolbar that switches between the panes, one pane shown at a time.
// The window owns no setting: each pane applies its controls at once. Switching keeps the
// window's top edge and width; the window grows or shrinks at the bottom.
class BRPreferencesController : public QMainWindow {
    Q_OBJECT
public:
    // The panes in toolbar order; the window takes them as its children.
    explicit BRPreferencesController(QList<BRPreferencesPane*> panes, QWidget* parent = nullptr);
    // General, Playback, Storage, Sharing (the sharing host's) and Sync (the cloud account's), in
    // toolbar order.
    static QList<BRPreferencesPane*> standardPanes(CloudAccountService* cloud = nullptr);
    // A window over the standard panes.
    static BRPreferencesController* preferencesController();

    // The window whose screen the window is placed on (none: the primary screen).
    void setMainWindowProvider(std::function<QWidget*()> provider) { m_mainWindow = std::move(provider); }

    // Places the window on the main window's screen, centred across and a quarter of the free
    // height down, and brings it to the front. Every call places it anew.
    void show();

    QToolBar* toolbar() const { return m_toolbar; }
    QList<BRPreferencesPane*> toolbarControllers() const { return m_panes; }
    BRPreferencesPane* paneWithIdentifier(const QString& identifier) const;
    BRPreferencesPane* selectedPane() const { return m_selected; }
    // The identifiers in toolbar order.
    QStringList toolbarItemIdentifiers() const;

    // Shows the pane whose toolbar item that is.
    void selectToolbarItem(QAction* item);
    // Shows the view; an open window resizes to it in a short animation.
    void setPreferencesView(QWidget* view);
    bool isResizing() const;

private:
    QToolBar* m_toolbar = nullptr;
    QActionGroup* m_group = nullptr;
    QWidget* m_content = nullptr;
    QList<BRPreferencesPane*> m_panes;
    QPointer<BRPreferencesPane> m_selected;
    std::function<QWidget*()> m_mainWindow;
    QVariantAnimation* m_resize = nullptr;
    QPoint m_topLeft;
};
