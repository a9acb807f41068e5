/*
 * Builds the player's placeholder widget on the first call to view() and keeps its width in step
 * with the minimal flag. The flag may change before the widget exists, as view() reads it when it
 * sets the first size.
 */
#include "BRWindowPlayerViewController.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

BRWindowPlayerViewController::BRWindowPlayerViewController(QObject* parent) : QObject(parent) {}

BRWindowPlayerViewController::~BRWindowPlayerViewController() {
    // A parented view belongs to its parent, so only an unparented one is deleted here. The
    // QPointer is null if the parent has already destroyed it.
    if (m_view && !m_view->parentWidget())
        delete m_view;
}

QWidget* BRWindowPlayerViewController::view() {
    if (!m_view) {
        m_view = new QWidget;
        m_view->setObjectName(QStringLiteral("embeddedPlayer"));
        m_view->setStyleSheet(QStringLiteral("#embeddedPlayer { background: rgba(255,255,255,150); border: 1px solid #b4b4b4; border-radius: 4px; }"));
        auto* layout = new QVBoxLayout(m_view);
        layout->setContentsMargins(8, 2, 8, 2);
        m_label = new QLabel(tr("Brimlet"), m_view);
        m_label->setAlignment(Qt::AlignCenter);
        m_label->setEnabled(false);
        layout->addWidget(m_label);
        m_view->resize(m_showsMinimal ? kMinimalWidth : kFullWidth, kHeight);
    }
    return m_view;
}

void BRWindowPlayerViewController::setShowsMinimal(bool minimal) {
    if (minimal == m_showsMinimal)
        return;
    m_showsMinimal = minimal;
    if (m_view)
        m_view->resize(minimal ? kMinimalWidth : kFullWidth, kHeight);
    Q_EMIT showsMinimalChanged(minimal);
}
