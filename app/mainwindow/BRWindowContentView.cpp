/*
 * Tells the controller to lay out the content after a resize or a real change of the video flag;
 * until a controller is set, the flag is stored without any layout.
 */
#include "BRWindowContentView.h"

#include "BRWindowController.h"

BRWindowContentView::BRWindowContentView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("windowContentView"));
}

void BRWindowContentView::setShowsVideo(bool shows) {
    if (shows == m_showsVideo)
        return;
    m_showsVideo = shows;
    if (m_controller)
        m_controller->layoutContent();
}

void BRWindowContentView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_controller)
        m_controller->layoutContent();
}
