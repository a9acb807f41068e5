#include "BRMainWindow.h"

#include "BRWindowChrome.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QShowEvent>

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

void BRMainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier &&
        m_controller->cancelOperation())
        return;
    QMainWindow::keyPressEvent(event);
}

void BRMainWindow::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (!event->spontaneous() && windowState() == Qt::WindowNoState)
        m_hiddenAt = pos();
}

void BRMainWindow::showEvent(QShowEvent* event) {
    // Shown again (after the mini player, or closed and opened from the Window menu): at the
    // place it left, asked for explicitly, since a window manager otherwise places a window that
    // maps again as it places a new one.
    if (!event->spontaneous() && m_hiddenAt) {
        move(*m_hiddenAt);
        m_hiddenAt.reset();
    }
    QMainWindow::showEvent(event);
}

void BRMainWindow::closeEvent(QCloseEvent* event) {
    m_controller->windowWillClose();
    QMainWindow::closeEvent(event);
}
