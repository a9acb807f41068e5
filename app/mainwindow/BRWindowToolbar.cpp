/*
 * Creates the toolbar's widget, search field and downloads button together, the first time any of
 * the three is asked for. The hidden flag is kept apart from the button, so it can be set earlier
 * and is applied on creation.
 */
#include "BRWindowToolbar.h"

#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

namespace {
constexpr int kToolbarWidth = 250;
constexpr int kSearchFieldWidth = 200;
} // namespace

BRWindowToolbar::BRWindowToolbar(QObject* parent) : QObject(parent) {}

BRWindowToolbar::~BRWindowToolbar() {
    // Once the view has a parent, that parent deletes it; only a view that was never placed is
    // freed here.
    if (m_view && !m_view->parentWidget())
        delete m_view;
}

QWidget* BRWindowToolbar::view() {
    if (!m_view)
        loadView();
    return m_view;
}

QLineEdit* BRWindowToolbar::searchField() {
    // Loads the view if needed, so that the field exists before its pointer is returned.
    view();
    return m_searchField;
}

QToolButton* BRWindowToolbar::downloadsButton() {
    view();
    return m_downloadsButton;
}

void BRWindowToolbar::loadView() {
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("windowToolbar"));
    m_view->resize(kToolbarWidth, 35);
    m_searchField = new QLineEdit(m_view);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(tr("Search"));
    m_searchField->setClearButtonEnabled(true);
    // Right-aligned: x is 250 - 200 = 50 and y is (35 - 24) / 2 = 5, rounded down.
    m_searchField->setGeometry(kToolbarWidth - kSearchFieldWidth, (35 - 24) / 2, kSearchFieldWidth, 24);
    m_downloadsButton = new QToolButton(m_view);
    m_downloadsButton->setObjectName(QStringLiteral("downloadsButton"));
    m_downloadsButton->setText(QStringLiteral("\u2193"));
    m_downloadsButton->setToolTip(tr("Downloads"));
    m_downloadsButton->setAutoRaise(true);
    // x is 250 - 200 - 36 = 14; with a width of 28 the button ends at 42, 8 short of the field.
    m_downloadsButton->setGeometry(kToolbarWidth - kSearchFieldWidth - 36, (35 - 26) / 2, 28, 26);
    m_downloadsButton->setVisible(!m_downloadButtonHidden);
}

void BRWindowToolbar::setDownloadButtonHidden(bool hidden) {
    if (hidden == m_downloadButtonHidden)
        return;
    m_downloadButtonHidden = hidden;
    if (m_downloadsButton)
        m_downloadsButton->setVisible(!hidden);
    Q_EMIT downloadButtonHiddenChanged(hidden);
}
