#include "BRMainViewController.h"

#include <QWidget>

BRMainViewController::BRMainViewController(QObject* parent) : QObject(parent) {}

BRMainViewController::~BRMainViewController() {
    // A view that is not inside a window belongs to its controller.
    if (m_view && !m_view->parentWidget())
        delete m_view;
}

QWidget* BRMainViewController::view() {
    if (!m_view)
        m_view = loadView();
    return m_view;
}

QWidget* BRMainViewController::loadView() {
    return new QWidget;
}
