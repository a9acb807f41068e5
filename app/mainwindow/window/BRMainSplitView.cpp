/*
 * Places three panes side by side and lets the user drag the two edges between them. A drag on a
 * grip arrives in eventFilter, goes through setPosition, where the delegate limits it, and ends in
 * setFrames. A resize of the whole view asks the delegate for the layout instead, or
 * BRWindowLayout when there is none. Each path finishes by placing the grips over the new edges
 * and then telling the delegate. The widths last given to the first two panes are remembered apart
 * from their current geometry.
 */
#include "BRMainSplitView.h"

#include "HVWindow.h"

#include <QMouseEvent>
#include <QResizeEvent>

namespace {
constexpr int kGripWidth = 6;
}

BRMainSplitView::BRMainSplitView(QWidget* parent) : QWidget(parent) {
    const char* names[] = {"sourceListContainer", "episodeListContainer", "showNotesContainer"};
    for (int i = 0; i < 3; ++i) {
        m_subviews[i] = new QWidget(this);
        m_subviews[i]->setObjectName(QString::fromLatin1(names[i]));
    }
    for (int i = 0; i < 2; ++i) {
        m_grips[i] = new QWidget(this);
        m_grips[i]->setObjectName(QStringLiteral("dividerGrip%1").arg(i));
        m_grips[i]->setCursor(Qt::SplitHCursor);
        m_grips[i]->setAttribute(Qt::WA_NoSystemBackground);
        // The grips do not handle the mouse themselves; this view sees their events first, in
        // eventFilter.
        m_grips[i]->installEventFilter(this);
    }
}

BRWindowLayout::Frames BRMainSplitView::frames() const {
    BRWindowLayout::Frames out;
    for (int i = 0; i < 3; ++i)
        out[i] = QRectF(m_subviews[i]->geometry());
    return out;
}

BRWindowLayout::Frames BRMainSplitView::preferredFrames() const {
    BRWindowLayout::Frames out = frames();
    for (int i = 0; i < 2; ++i)
        if (m_preferredWidths[size_t(i)] >= 0)
            out[size_t(i)].setWidth(m_preferredWidths[size_t(i)]);
    return out;
}

void BRMainSplitView::setFrame(int index, const QRectF& frame) {
    // The third pane has no remembered width. The other two keep theirs unrounded, while the
    // widget gets whole pixels.
    if (index < 2)
        m_preferredWidths[size_t(index)] = frame.width();
    m_subviews[index]->setGeometry(frame.toRect());
    placeGrips();
    didResizeSubviews();
}

void BRMainSplitView::setFrames(const BRWindowLayout::Frames& frames) {
    m_preferredWidths = {frames[0].width(), frames[1].width()};
    for (int i = 0; i < 3; ++i)
        m_subviews[i]->setGeometry(frames[i].toRect());
    placeGrips();
    didResizeSubviews();
}

void BRMainSplitView::setPosition(double position, int dividerIndex) {
    if (dividerIndex < 0 || dividerIndex > 1)
        return;
    // Without a delegate both limits equal the position, so the clamp below changes nothing.
    double lo = position;
    double hi = position;
    if (m_delegate) {
        lo = m_delegate->splitViewConstrainMinCoordinate(this, position, dividerIndex);
        hi = m_delegate->splitViewConstrainMaxCoordinate(this, position, dividerIndex);
    }
    // The lower limit wins when the two cross: with a proposed 220, a minimum of 250 and a maximum
    // of 200, the inner min gives 200 and the outer max gives 250.
    const double clamped = std::max(lo, std::min(position, hi));
    setFrames(BRWindowLayout::moveDivider(frames(), dividerIndex, clamped));
}

void BRMainSplitView::didResizeSubviews() {
    if (m_delegate)
        m_delegate->splitViewDidResizeSubviews(this);
}

void BRMainSplitView::placeGrips() {
    for (int i = 0; i < 2; ++i) {
        const QRect left = m_subviews[i]->geometry();
        // The grip straddles the edge: for a pane that ends at x = 200 it starts at 197 and is 6
        // wide. It has to lie above both panes, or they would take the mouse first.
        m_grips[i]->setGeometry(left.x() + left.width() - kGripWidth / 2, 0, kGripWidth, height());
        m_grips[i]->raise();
    }
}

void BRMainSplitView::resizeEvent(QResizeEvent* event) {
    QSize oldSize = event->oldSize();
    // Qt reports an invalid old size (-1, -1) for a widget's first resize; the delegate gets 0 by
    // 0 instead, so it never has to reckon with negative sizes at the first layout.
    if (!m_hasLaidOut && (oldSize.width() < 0 || oldSize.height() < 0))
        oldSize = QSize(0, 0);
    m_hasLaidOut = true;
    if (m_delegate) {
        m_delegate->splitViewResizeSubviews(this, oldSize);
    } else {
        const auto out = BRWindowLayout::resizeSubviews(preferredFrames(), QSizeF(size()));
        for (int i = 0; i < 3; ++i)
            m_subviews[i]->setGeometry(out[i].toRect());
    }
    placeGrips();
    didResizeSubviews();
    QWidget::resizeEvent(event);
}

void BRMainSplitView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && HVWindowStartMove(this)) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

bool BRMainSplitView::eventFilter(QObject* watched, QEvent* event) {
    for (int i = 0; i < 2; ++i) {
        if (watched != m_grips[i])
            continue;
        if (event->type() == QEvent::MouseMove) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->buttons() & Qt::LeftButton) {
                // The grip moves along with the divider, so the mouse position is taken from
                // global coordinates into this view's, which stay put during the drag.
                setPosition(mapFromGlobal(mouse->globalPosition().toPoint()).x(), i);
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonPress) {
            // Taking the press keeps it from passing on to this view, where mousePressEvent would
            // start moving the window.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
