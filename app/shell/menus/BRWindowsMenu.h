#pragma once

#include "CommandTarget.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

class CommandRouter;
class QAction;
class QMenu;
class QWidget;

// The open windows at the end of the Window menu, as the desktop's menu bar lists them: one item
// per window, checked on the active one, rebuilt each time the menu opens; choosing one brings its
// window forward, out of the minimised state and active, with its sheet above it. A window is
// listed under its controller's Windows-menu title, else its own title; a sheet right below the
// window it belongs to. Hidden and untitled windows, popups and tool windows are not listed.
class BRWindowsMenu : public QObject, public CommandTarget {
    Q_OBJECT
public:
    // The section keeps itself at the end of the menu, which owns it; its items are routed by
    // the router that validates the menu.
    static BRWindowsMenu* attach(QMenu* menu, CommandRouter* router);

    // The windows listed, in menu order, and the title each is listed under.
    static QList<QWidget*> listedWindows();
    static QString titleForWindow(const QWidget* window);
    // Brings the window forward and makes it active (a sheet's window first, then the sheet).
    static void makeKeyAndOrderFront(QWidget* window);

    // Renews the items after the menu's own ones.
    void update();
    QList<QAction*> items() const { return m_items; }

    bool respondsToAction(const QString& action) const override;
    void performAction(const QString& action, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;

private:
    explicit BRWindowsMenu(QMenu* menu);

    QMenu* m_menu;
    QAction* m_separator = nullptr;
    QList<QAction*> m_items;
    QHash<QAction*, QPointer<QWidget>> m_windows;
};
