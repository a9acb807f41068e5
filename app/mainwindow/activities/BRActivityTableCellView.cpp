/*
 * Shows an activity's title beside either a busy indicator or a progress pie. Having a parent
 * decides whether the cell is bound, meaning connected to the activity's signals. Each signal,
 * like a change of activity, leads to updateFromActivity(), which refreshes text, pie and
 * visibility together.
 */
#include "BRActivityTableCellView.h"

#include "BRSpinProgessView.h"

#include <QEvent>
#include <QLabel>
#include <QProgressBar>

namespace {
constexpr int kIndicatorSize = 16;
constexpr int kMargin = 8;
} // namespace

BRActivityTableCellView::BRActivityTableCellView(QWidget* parent)
    : QWidget(parent), m_activityIndicator(new QProgressBar(this)),
      m_progressView(new BRSpinProgessView(this)), m_textField(new QLabel(this)) {
    setFocusPolicy(Qt::NoFocus);
    m_activityIndicator->setRange(0, 0); // a busy indicator
    m_activityIndicator->setTextVisible(false);
    m_activityIndicator->setFocusPolicy(Qt::NoFocus);
    m_textField->setFocusPolicy(Qt::NoFocus);
    QFont font = m_textField->font();
    font.setPointSizeF(11);
    m_textField->setFont(font);
    m_textField->setTextFormat(Qt::PlainText);
    // The event() override is not reached while the base constructor runs, so a parent given here
    // has to be handled by hand.
    if (parent)
        bindProgress();
    updateFromActivity();
}

BRActivityTableCellView::~BRActivityTableCellView() {
    unbindProgress();
}

void BRActivityTableCellView::setObjectValue(const BRActivityPtr& activity) {
    if (activity == m_objectValue)
        return;
    // Read before unbindProgress(), which clears the flag.
    const bool wasBound = m_bound;
    unbindProgress();
    m_objectValue = activity;
    if (wasBound)
        bindProgress();
    updateFromActivity();
}

bool BRActivityTableCellView::shouldHideActivity() const {
    // Progress of exactly 0 counts as known and selects the pie. With no activity this returns
    // true and shouldHideProgress() false, so the pie shows then too.
    return !m_objectValue || m_objectValue->progress() >= 0.0;
}

bool BRActivityTableCellView::shouldHideProgress() const {
    return m_objectValue && m_objectValue->progress() < 0.0;
}

bool BRActivityTableCellView::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) {
        // In a row: follow the activity; taken out: stop following.
        if (parentWidget())
            bindProgress();
        else
            unbindProgress();
    }
    return QWidget::event(event);
}

void BRActivityTableCellView::bindProgress() {
    m_progressView->setFillColor(Qt::transparent);
    m_progressView->setStrokeColor(QColor(155, 160, 168));
    // Set even without an activity: a cell placed in a row while empty then connects as soon as
    // setObjectValue() gives it one.
    m_bound = true;
    if (!m_objectValue)
        return;
    m_connections.append(
        connect(m_objectValue.get(), &BRActivity::progressChanged, this, [this] { updateFromActivity(); }));
    m_connections.append(
        connect(m_objectValue.get(), &BRActivity::titleChanged, this, [this] { updateFromActivity(); }));
    updateFromActivity();
}

void BRActivityTableCellView::unbindProgress() {
    for (const QMetaObject::Connection& connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_bound = false;
}

void BRActivityTableCellView::updateFromActivity() {
    updateText();
    // A negative value only means that the amount is unknown, so it is not passed on and the pie
    // keeps its last fraction.
    if (m_objectValue && m_objectValue->progress() >= 0.0)
        m_progressView->setProgress(m_objectValue->progress());
    m_activityIndicator->setVisible(!shouldHideActivity());
    m_progressView->setVisible(!shouldHideProgress());
}

void BRActivityTableCellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // In a row 30 high and 200 wide, y is (30 - 16) / 2 = 7, the text starts at 8 + 16 + 6 = 30
    // and gets 200 - 30 - 8 = 162.
    const int y = (height() - kIndicatorSize) / 2;
    m_activityIndicator->setGeometry(kMargin, y, kIndicatorSize, kIndicatorSize);
    m_progressView->setGeometry(kMargin, y, kIndicatorSize, kIndicatorSize);
    const int textX = kMargin + kIndicatorSize + 6;
    m_textField->setGeometry(textX, 0, std::max(0, width() - textX - kMargin), height());
    // The ellipsis depends on the label's width, so the title is cut anew after the label has its
    // new geometry.
    updateText();
}

void BRActivityTableCellView::updateText() {
    // A title wider than the pane ends in an ellipsis; the whole of it is the tooltip.
    const QString title = m_objectValue ? m_objectValue->title() : QString();
    const QString shown = m_textField->fontMetrics().elidedText(title, Qt::ElideRight, m_textField->width());
    m_textField->setText(shown);
    m_textField->setToolTip(shown == title ? QString() : title);
}
