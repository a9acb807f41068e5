#include "HVWindow.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace {

// A visible window-modal dialog whose parent window is this one: a sheet.
bool hasSheet(const QWidget* window) {
    for (const QDialog* dialog : window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
        if (dialog->isVisible() && dialog->isWindow() && dialog->windowModality() == Qt::WindowModal)
            return true;
    return false;
}

} // namespace

bool HVWindowIsInBackground(const QWidget* window) {
    if (!window)
        return true;
    window = window->window();
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        return true;
    const QWidget* key = QApplication::activeWindow();
    if (!key)
        return hasSheet(window);
    if (key == window)
        return false;
    // The active window is a child window or the sheet of this one.
    for (const QWidget* parent = key->parentWidget(); parent; parent = parent->parentWidget())
        if (parent->window() == window)
            return false;
    return true;
}

bool HVViewHasFocus(const QWidget* view) {
    if (!view || !view->window())
        return false;
    const QWidget* focus = view->window()->focusWidget();
    if (!focus)
        return false;
    for (const QWidget* ancestor = view; ancestor; ancestor = ancestor->parentWidget()) {
        if (ancestor == focus)
            return true;
        if (ancestor->isWindow())
            break;
    }
    return false;
}

void HVWindowCenterInScreen(QWidget* window, const QScreen* screen) {
    if (!window)
        return;
    window = window->window();
    const QRect area = screen ? screen->geometry() : QRect();
    const QSize size = window->frameGeometry().size();
    // Screen coordinates grow downwards: a quarter of the free height lies above the window.
    window->move(area.x() + int((area.width() - size.width()) * 0.5),
                 area.y() + int((area.height() - size.height()) * 0.25));
}

bool HVWindowStartMove(QWidget* widget) {
    QWindow* handle = widget && widget->window() ? widget->window()->windowHandle() : nullptr;
    return handle && handle->startSystemMove();
}
