#include "BRMainWindow.h"

#include "BRWindowChrome.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>

BRMainWindow::BRMainWindow(BRWindowChrome* controller) : m_controller(controller) {
    setObjectName(QStringLiteral("MainWindow"));
}

void BRMainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    m_controller->windowDidResize();
}

void BRMainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        const Qt::WindowStates old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        if (isMaximized() && !(old & Qt::WindowMaximized) &&
            !m_controller->windowShouldZoom(QGuiApplication::queryKeyboardModifiers() & Qt::AltModifier)) {
            // The zoom is refused: back to the size it had, once this change has been handled.
            QMetaObject::invokeMethod(
                this, [this, old] { setWindowState(old); }, Qt::QueuedConnection);
            return;
        }
        const bool fullScreen = isFullScreen();
        if (fullScreen != m_fullScreen) {
            m_fullScreen = fullScreen;
            if (fullScreen) {
                m_controller->windowWillEnterFullScreen();
                m_controller->windowDidEnterFullScreen();
            } else {
                m_controller->windowWillExitFullScreen();
            }
        }
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        m_controller->windowDidBecomeKey();
    }
}

void BRMainWindow::closeEvent(QCloseEvent* event) {
    m_controller->windowWillClose();
    QMainWindow::closeEvent(event);
}
