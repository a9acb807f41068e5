#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// The controller of a window with custom chrome. On this desktop the window manager draws the
// title bar, places its buttons and owns the border under it, so the controller keeps what the
// desktop gives meaning: a press on the window's background moves the window, and from
// windowDidLoad until the controller goes the window has an entry in the application's Windows
// menu under windowTitleForWindowMenu.
class HVWindowController : public QObject {
    Q_OBJECT
public:
    explicit HVWindowController(QObject* parent = nullptr);
    ~HVWindowController() override;

    QString windowTitleForWindowMenu() const { return m_windowTitleForWindowMenu; }
    // Set it before the window loads: a title set afterwards adds no entry.
    void setWindowTitleForWindowMenu(const QString& title) { m_windowTitleForWindowMenu = title; }

    // The window, once loaded.
    QWidget* controlledWindow() const { return m_controlledWindow; }
    // Called once the controller's window exists: it becomes movable by its background and gets
    // its Windows-menu entry.
    void windowDidLoad(QWidget* window);

    // The title a window's Windows-menu entry shows; empty for a window without an entry.
    static QString windowsMenuTitle(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_windowTitleForWindowMenu;
    QPointer<QWidget> m_controlledWindow;
};
