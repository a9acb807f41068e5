#include "HVWindowController.h"

#include "HVWindow.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

namespace {
// The entry lives on the window itself, so the menu finds it among the application's windows.
const char* const kWindowsMenuTitle = "HVWindowsMenuTitle";
} // namespace

HVWindowController::HVWindowController(QObject* parent) : QObject(parent) {}

HVWindowController::~HVWindowController() {
    if (m_controlledWindow) {
        m_controlledWindow->removeEventFilter(this);
        m_controlledWindow->setProperty(kWindowsMenuTitle, QVariant());
    }
}

void HVWindowController::windowDidLoad(QWidget* window) {
    if (!window || m_controlledWindow)
        return;
    m_controlledWindow = window;
    window->installEventFilter(this);
    if (!m_windowTitleForWindowMenu.isEmpty())
        window->setProperty(kWindowsMenuTitle, m_windowTitleForWindowMenu);
}

QString HVWindowController::windowsMenuTitle(const QWidget* window) {
    return window ? window->property(kWindowsMenuTitle).toString() : QString();
}

bool HVWindowController::eventFilter(QObject* watched, QEvent* event) {
    // A press that no view inside took reaches the window itself: its background. Where the
    // platform cannot move windows (offscreen), the window handles the press as before.
    if (watched == m_controlledWindow && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
        HVWindowStartMove(m_controlledWindow)) {
        event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
