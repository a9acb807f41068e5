/*
 * Keeps a stack of pages and slides them sideways as they are pushed and popped. Each pushed page
 * gets a header whose back button pops the stack and whose action button calls the stack's shared
 * block with that page. The root has no header, so m_headers is always one shorter than m_pages,
 * and the two lists must change together. Pushes and pops build a list of target rectangles for
 * animate, which moves the widgets and then runs a completion that hides or deletes the page that
 * left. Resizes during a slide are caught up when it ends.
 */
#include "BRNavigationViewController.h"

#include "BRNavigationCells.h"
#include "Localization.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QPushButton>

BRNavigationChildViewController::BRNavigationChildViewController(QWidget* parent) : QWidget(parent) {}

BRNavigationChildViewController::~BRNavigationChildViewController() = default;

void BRNavigationChildViewController::loadViewIfNeeded() {
    if (m_viewLoaded)
        return;
    // Set before loadView runs, so a call back into this method from there returns at once instead
    // of building the content twice.
    m_viewLoaded = true;
    loadView();
}

BRNavigationHeaderViewController::BRNavigationHeaderViewController(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("navigationHeader"));
    setAutoFillBackground(false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    m_backButton = new BRNavigationHeaderButtonCell(QStringLiteral("‹ ") + ls(QStringLiteral("Back")), this);
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_titleLabel = new BRNavigationTitleCell(this);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_button = new BRNavigationHeaderButtonCell(QString(), this);
    m_button->setObjectName(QStringLiteral("actionButton"));
    layout->addWidget(m_backButton);
    // The stretch factor gives the title all the width the two buttons leave.
    layout->addWidget(m_titleLabel, 1);
    layout->addWidget(m_button);
    connect(m_backButton, &QPushButton::clicked, this, &BRNavigationHeaderViewController::back);
    connect(m_button, &QPushButton::clicked, this, &BRNavigationHeaderViewController::buttonPressed);
}

void BRNavigationHeaderViewController::setTitle(const QString& title) {
    m_titleLabel->setText(title);
    setWindowTitle(title);
}

QString BRNavigationHeaderViewController::title() const {
    return m_titleLabel->text();
}
void BRNavigationHeaderViewController::setButtonEnabled(bool enabled) {
    m_button->setEnabled(enabled);
}
void BRNavigationHeaderViewController::setButtonHidden(bool hidden) {
    m_button->setVisible(!hidden);
}
void BRNavigationHeaderViewController::setButtonTitle(const QString& title) {
    m_button->setText(title);
}

void BRNavigationHeaderViewController::back() {
    // Calling an empty std::function throws, so a header without a block ignores the click.
    if (m_backActionBlock)
        m_backActionBlock();
}

void BRNavigationHeaderViewController::buttonPressed() {
    if (m_buttonActionBlock)
        m_buttonActionBlock();
}

void BRNavigationHeaderViewController::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(0xee, 0xef, 0xf1));
    gradient.setColorAt(1, QColor(0xd2, 0xd5, 0xd9));
    painter.fillRect(rect(), gradient);
    // Painted after the gradient, or it would be covered: a one-pixel line along the bottom edge,
    // row 32 at the usual height of 33.
    painter.fillRect(QRect(0, height() - 1, width(), 1), QColor(0xa5, 0xa9, 0xb0));
}

BRNavigationViewController::BRNavigationViewController(BRNavigationChildViewController* root, QWidget* parent)
    : QWidget(parent) {
    setGeometry(0, 0, 100, 100);
    // Appended even when null, so the list is never empty and index 0 always stands for the root.
    // The tests for a size of 1 or 2 in the other methods rest on this.
    m_pages.append(root);
    if (root) {
        root->setParent(this);
        root->setGeometry(rect());
        root->show();
    }
}

BRNavigationViewController*
BRNavigationViewController::viewControllerWithRootViewController(BRNavigationChildViewController* root,
                                                                 QWidget* parent) {
    return new BRNavigationViewController(root, parent);
}

BRNavigationViewController::~BRNavigationViewController() = default;

BRNavigationChildViewController* BRNavigationViewController::rootViewController() const {
    return m_pages.isEmpty() ? nullptr : m_pages.first().data();
}

// Runs from the root to the top. An entry is null if its page was deleted elsewhere, so callers
// must check each one.
QList<BRNavigationChildViewController*> BRNavigationViewController::viewControllers() const {
    QList<BRNavigationChildViewController*> pages;
    for (const auto& page : m_pages)
        pages << page.data();
    return pages;
}

BRNavigationChildViewController* BRNavigationViewController::topViewController() const {
    return m_pages.isEmpty() ? nullptr : m_pages.last().data();
}

// Moves every widget to its target rectangle, at once or over 250 ms, then runs the completion.
// Without animation the completion has already run when this returns; with it, the completion runs
// from the finished signal, so whatever it captures must cope with widgets deleted in between.
void BRNavigationViewController::animate(const QList<QPair<QWidget*, QRect>>& moves, bool animated,
                                         std::function<void()> completion) {
    if (!animated) {
        for (const auto& move : moves)
            move.first->setGeometry(move.second);
        if (completion)
            completion();
        return;
    }
    auto* group = new QParallelAnimationGroup(this);
    for (const auto& move : moves) {
        // No start value is set, so the slide begins at the widget's geometry when the group
        // starts. Callers must place new widgets before they call.
        auto* animation = new QPropertyAnimation(move.first, "geometry", group);
        animation->setDuration(250);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        animation->setEndValue(move.second);
        group->addAnimation(animation);
    }
    m_animation = group;
    connect(group, &QAbstractAnimation::finished, this, [this, group, completion] {
        // Cleared before the completion runs, so isAnimating is already false inside it. If the
        // completion starts another slide, the layout below is left to that one.
        if (m_animation == group)
            m_animation = nullptr;
        // Deferred because the group is still emitting its own signal here; its child animations
        // go with it.
        group->deleteLater();
        if (completion)
            completion();
        // The slide may end at a size the stack no longer has.
        if (!isAnimating())
            layoutShownPage();
    });
    group->start();
}

void BRNavigationViewController::finishRunningAnimation() {
    if (QAbstractAnimation* running = m_animation.data())
        running->setCurrentTime(running->totalDuration()); // ends it: its finished signal runs now
    m_animation = nullptr;
}

void BRNavigationViewController::pushViewController(BRNavigationChildViewController* page, bool animated,
                                                    std::function<void()> completion) {
    // A null page is ignored, and the completion is not run.
    if (!page)
        return;
    finishRunningAnimation();
    const int W = width();
    const int H = height();
    const int h = BRNavigationHeaderViewController::kHeight;
    auto* header = new BRNavigationHeaderViewController(this);
    header->setTitle(page->title());
    QPointer<BRNavigationViewController> self(this);
    header->setBackActionBlock([self] {
        if (self)
            self->popViewControllerAnimated(true);
    });
    QPointer<BRNavigationChildViewController> pushed(page);
    // The stack's block is looked up at each press, so one set after the push still takes effect.
    header->setButtonActionBlock([self, pushed] {
        if (self && pushed && self->m_buttonActionBlock)
            self->m_buttonActionBlock(pushed);
    });
    header->setButtonHidden(page->navigationButtonHidden());
    header->setButtonEnabled(page->navigationButtonEnabled());
    header->setButtonTitle(page->navigationButtonTitle());

    BRNavigationHeaderViewController* lastHeader = m_headers.isEmpty() ? nullptr : m_headers.last();
    BRNavigationChildViewController* top = topViewController();
    // Decides the old page's rectangle: the root has the full height, while a pushed page sits
    // below its header.
    const bool topIsRoot = m_pages.size() == 1;

    page->setParent(this);
    // The page and its header start just beyond the right edge. In a stack of 400 by 300 the page
    // goes from x 400 to x 0, at y 33 with height 267, while a root below it moves to x -400 at
    // its full 300.
    page->setGeometry(W, h, W, H - h);
    page->show();
    header->setGeometry(W, 0, W, h);
    header->show();
    QList<QPair<QWidget*, QRect>> moves{{page, QRect(0, h, W, H - h)}, {header, QRect(0, 0, W, h)}};
    if (top)
        moves.append({top, topIsRoot ? QRect(-W, 0, W, H) : QRect(-W, h, W, H - h)});
    if (lastHeader)
        moves.append({lastHeader, QRect(-W, 0, W, h)});
    // The old page is hidden only once it has slid out, so it stays visible on the way. Its header
    // stays shown, parked left of the edge, and a later pop brings it back from there.
    QPointer<BRNavigationChildViewController> hidden(top);
    animate(moves, animated, [hidden, completion] {
        if (hidden)
            hidden->hide();
        if (completion)
            completion();
    });
    // Without animation the completion has run by now, so inside it topViewController still
    // returned the old page.
    m_pages.append(page);
    m_headers.append(header);
    Q_EMIT topViewControllerChanged();
}

void BRNavigationViewController::popViewControllerAnimated(bool animated, std::function<void()> completion) {
    // The root can't be popped; the call then does nothing and leaves the completion unrun.
    if (m_pages.size() <= 1)
        return;
    // Ending a push first matters here: its completion hides the page below, and if it ran later
    // it would hide the page this pop has just brought back.
    finishRunningAnimation();
    const int W = width();
    const int H = height();
    const int h = BRNavigationHeaderViewController::kHeight;
    QPointer<BRNavigationChildViewController> top = m_pages.last();
    QPointer<BRNavigationHeaderViewController> header = m_headers.last();
    BRNavigationChildViewController* below = m_pages.at(m_pages.size() - 2);
    const bool belowIsRoot = m_pages.size() == 2;
    // With root, A and B stacked, the headers are those of A and B. Popping B finds A at page
    // index 1 and its header at index 0, because the root adds a page but no header.
    BRNavigationHeaderViewController* belowHeader =
        belowIsRoot ? nullptr : m_headers.at(m_headers.size() - 2);

    QList<QPair<QWidget*, QRect>> moves;
    if (below) {
        // The completion of the push hid this page and left it beyond the left edge, so it slides
        // back in from there.
        below->show();
        moves.append({below, belowIsRoot ? QRect(0, 0, W, H) : QRect(0, h, W, H - h)});
    }
    if (top)
        moves.append({top, QRect(W, h, W, H - h)});
    if (belowHeader)
        moves.append({belowHeader, QRect(0, 0, W, h)});
    if (header)
        moves.append({header, QRect(W, 0, W, h)});
    // Both lists shrink before the signal and the slide, so listeners already see the new top, and
    // the layout at the end of the slide places the page below, not the one leaving.
    m_pages.removeLast();
    m_headers.removeLast();
    Q_EMIT topViewControllerChanged();
    animate(moves, animated, [top, header, completion] {
        // Deferred deletion is needed because a pop can start from the header's own back button,
        // whose click is still being handled when no animation runs.
        if (top)
            top->deleteLater();
        if (header)
            header->deleteLater();
        if (completion)
            completion();
    });
}

void BRNavigationViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Setting geometry now would fight the running slide, which writes it on every step; its
    // finished handler does this layout instead.
    if (!isAnimating())
        layoutShownPage();
}

void BRNavigationViewController::layoutShownPage() {
    // The shown page and its header follow the stack's size; hidden ones are placed when shown.
    const int h = BRNavigationHeaderViewController::kHeight;
    if (m_pages.size() == 1) {
        // A root deleted elsewhere leaves a null entry, hence the check.
        if (m_pages.first())
            m_pages.first()->setGeometry(rect());
    } else if (!m_pages.isEmpty()) {
        if (m_pages.last())
            m_pages.last()->setGeometry(0, h, width(), height() - h);
        if (!m_headers.isEmpty())
            m_headers.last()->setGeometry(0, 0, width(), h);
    }
}
