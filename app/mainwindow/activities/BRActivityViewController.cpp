/*
 * Keeps the activity pane exactly as tall as its content and positions the split view's divider to
 * match. A change in the manager's list reloads the table, recomputes activityPaneHeight and
 * slides the divider there through moveDivider. Outside a slide, constrainSplitPosition and
 * resizeSubviews answer with that same height, while m_splitViewAnimating lets intermediate
 * positions through. The split view has to be set before view() is first called, because loadView
 * is where the pane, the shadow and the first divider position are put in place.
 */
#include "BRActivityViewController.h"

#include "BRActivityBackgroundView.h"
#include "BRActivityManager.h"
#include "BRActivityTableView.h"
#include "BRSourceListLabelTextFieldCell.h"
#include "HVValueTransformers.h"
#include "Localization.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QVariantAnimation>

namespace {

// Height in pixels of the shadow strip along the bottom edge of the view above the pane.
constexpr int kShadowHeight = 8;

// The soft shadow the activity pane casts on the list above it.
class ActivityShadowView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Fades from clear at the top to black at alpha 40 of 255, about 16 percent, at the bottom
    // edge, next to the divider.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, QColor(0, 0, 0, 0));
        gradient.setColorAt(1, QColor(0, 0, 0, 40));
        painter.fillRect(rect(), gradient);
    }
};

} // namespace

BRActivityViewController* BRActivityViewController::viewController(QObject* parent) {
    return new BRActivityViewController(nullptr, parent);
}

// A null manager falls back to the shared one, which is how viewController gets the shared list.
BRActivityViewController::BRActivityViewController(BRActivityManager* activityManager, QObject* parent)
    : QObject(parent),
      m_activityManager(activityManager ? activityManager : BRActivityManager::sharedManager()) {
    connect(m_activityManager, &BRActivityManager::activitiesChanged, this,
            &BRActivityViewController::activitiesDidChange);
}

// The split view may outlive this controller, so it must not keep it as delegate. The comparison
// leaves a delegate set later by someone else in place.
BRActivityViewController::~BRActivityViewController() {
    if (m_activitySplitView && m_activitySplitView->delegate() == this)
        m_activitySplitView->setDelegate(nullptr);
}

// Records the split view and becomes its delegate, but does not insert the pane; loadView does
// that once.
void BRActivityViewController::setActivitySplitView(BRActivitySplitView* splitView) {
    m_activitySplitView = splitView;
    if (splitView)
        splitView->setDelegate(this);
}

QWidget* BRActivityViewController::view() {
    if (!m_view)
        loadView();
    return m_view;
}

// Translation comes before uppercasing, so the lookup key stays "Activity" in mixed case.
QString BRActivityViewController::localizedHeader() const {
    return HVUppercaseValueTransformer().transformedValue(ls(QStringLiteral("Activity"))).toString();
}

// Two activities give 30 + 30 * 2 = 90. A manager that has been destroyed counts as an empty list
// and gives 0.
int BRActivityViewController::activityPaneHeight() const {
    const qsizetype count = m_activityManager ? m_activityManager->activities().size() : 0;
    return count == 0 ? 0 : kRowHeight + kRowHeight * int(count);
}

void BRActivityViewController::loadView() {
    m_view = new BRActivityBackgroundView;
    m_view->setAttribute(Qt::WA_DeleteOnClose, false);
    // Inside a split view the pane has a parent that deletes it. A pane that was never embedded
    // has no owner, so it goes when the controller does. Using the pane as context drops the
    // connection if the pane dies first.
    connect(this, &QObject::destroyed, m_view, [view = QPointer<QWidget>(m_view)] {
        if (view && !view->parent())
            delete view;
    });
    m_headingField = new BRSourceListLabelTextFieldCell(localizedHeader(), m_view);
    QFont font = m_headingField->font();
    font.setBold(true);
    font.setPointSizeF(11);
    m_headingField->setFont(font);
    QPalette palette = m_headingField->palette();
    palette.setColor(QPalette::WindowText, QColor(113, 126, 140));
    m_headingField->setPalette(palette);
    m_headingField->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_headingField->setIndent(10);
    m_activitesTableView = new BRActivityTableView(m_view);
    m_activitesTableView->setActivityManager(m_activityManager);
    // Installed after the heading and table exist, because a resize leads to layoutSubviews, which
    // uses both without a null check.
    m_view->installEventFilter(this);

    if (m_activitySplitView) {
        if (m_activitySplitView->indexOf(m_view) < 0)
            m_activitySplitView->addWidget(m_view);
        // Extra height goes to the view above; the pane keeps its own.
        m_activitySplitView->setStretchFactor(0, 1);
        m_activitySplitView->setStretchFactor(1, 0);
        // The shadow is a child of the upper view, so that view's resizes are watched as well. If
        // the pane is the sole widget, there is nothing to cast a shadow on.
        if (QWidget* above = m_activitySplitView->widget(0); above && above != m_view) {
            m_activityViewShadowView = new ActivityShadowView(above);
            m_activityViewShadowView->setAttribute(Qt::WA_TransparentForMouseEvents);
            above->installEventFilter(this);
            placeShadowView();
        }
        // The first placement is not animated. With a split view 600 high and two activities the
        // divider goes to 600 - 90 = 510.
        moveDivider(m_activitySplitView->height() - activityPaneHeight(), false);
    }
    layoutSubviews();
}

// An upper view 400 high puts the strip at y 392. Raising it keeps it in front of sibling widgets.
void BRActivityViewController::placeShadowView() {
    if (!m_activityViewShadowView)
        return;
    QWidget* above = m_activityViewShadowView->parentWidget();
    m_activityViewShadowView->setGeometry(0, above->height() - kShadowHeight, above->width(), kShadowHeight);
    m_activityViewShadowView->raise();
}

void BRActivityViewController::layoutSubviews() {
    if (!m_view)
        return;
    const int width = m_view->width();
    const int height = m_view->height();
    // One pixel less than the heading strip, so the strip's last pixel row stays uncovered.
    m_headingField->setGeometry(0, 0, width, BRActivityBackgroundView::kHeadingHeight - 1);
    m_activitesTableView->setGeometry(0, BRActivityBackgroundView::kHeadingHeight, width,
                                      std::max(0, height - BRActivityBackgroundView::kHeadingHeight));
    if (m_activityViewShadowView)
        m_activityViewShadowView->setVisible(activityPaneHeight() != 0);
}

// The table is reloaded even without a split view. Before the view loads there is nothing to
// update, since loadView reads the current count itself.
void BRActivityViewController::activitiesDidChange() {
    if (m_activitesTableView)
        m_activitesTableView->reloadData();
    if (!m_view || !m_activitySplitView)
        return;
    moveDivider(m_activitySplitView->height() - activityPaneHeight(), true);
    layoutSubviews();
}

void BRActivityViewController::moveDivider(int position, bool animated) {
    if (!m_activitySplitView)
        return;
    // An empty pane must be able to shrink to 0; with activities present, collapsing is turned off
    // again.
    m_activitySplitView->setCollapsible(1, canCollapseSubview(1));
    // Stopping a slide midway does not emit finished, so the clean-up done there, including the
    // flag, is repeated here.
    if (m_animation) {
        m_animation->stop();
        delete m_animation;
        m_animation = nullptr;
        m_splitViewAnimating = false;
    }
    if (!animated || m_animationDuration <= 0) {
        m_activitySplitView->setDividerPosition(position);
        return;
    }
    m_animation = new QVariantAnimation(this);
    // Starting from the present position lets a slide that was cut short continue without a jump.
    m_animation->setStartValue(m_activitySplitView->dividerPosition());
    m_animation->setEndValue(position);
    m_animation->setDuration(m_animationDuration);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        if (m_activitySplitView)
            m_activitySplitView->setDividerPosition(value.toInt());
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // The flag is cleared before the final placement so the normal height rule applies again.
        // The animation is still emitting this signal, hence deleteLater rather than delete.
        m_splitViewAnimating = false;
        m_animation->deleteLater();
        m_animation = nullptr;
        // Settle on the height the list has now, in case it changed while sliding.
        if (m_activitySplitView)
            m_activitySplitView->setDividerPosition(m_activitySplitView->height() - activityPaneHeight());
        layoutSubviews();
    });
    // Set before start, so constrainSplitPosition already accepts the slide's first position.
    m_splitViewAnimating = true;
    m_animation->start();
}

// Outside a slide the proposed position is ignored, which is what pins the divider against
// dragging.
int BRActivityViewController::constrainSplitPosition(BRActivitySplitView* splitView, int proposedPosition) {
    if (m_splitViewAnimating)
        return proposedPosition;
    return splitView->height() - activityPaneHeight();
}

// During a slide the divider is left to the animation, whose finished handler settles on the
// current height.
void BRActivityViewController::resizeSubviews(BRActivitySplitView* splitView) {
    layoutSubviews();
    if (m_splitViewAnimating)
        return;
    splitView->setDividerPosition(splitView->height() - activityPaneHeight());
}

bool BRActivityViewController::canCollapseSubview(int index) const {
    Q_UNUSED(index);
    return activityPaneHeight() == 0;
}

// Watches resizes without consuming them: the base class returns false, so the widgets still
// handle the event.
bool BRActivityViewController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize) {
        if (watched == m_view)
            layoutSubviews();
        else if (m_activityViewShadowView && watched == m_activityViewShadowView->parentWidget())
            placeShadowView();
    }
    return QObject::eventFilter(watched, event);
}
