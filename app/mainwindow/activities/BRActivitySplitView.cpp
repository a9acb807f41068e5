/*
 * Holds two stacked panes whose boundary is set by a delegate. A move of the splitter is offered
 * to the delegate and corrected if it answers with another position; a resize hands it the whole
 * layout. Without a delegate, plain splitter behaviour remains.
 */
#include "BRActivitySplitView.h"

#include <QResizeEvent>

BRActivitySplitView::BRActivitySplitView(QWidget* parent) : QSplitter(Qt::Vertical, parent) {
    // With no handle width, the two pane sizes can add up to the full height.
    setHandleWidth(0);
    setChildrenCollapsible(true);
    connect(this, &QSplitter::splitterMoved, this, [this](int position, int) {
        if (!m_delegate)
            return;
        const int constrained = m_delegate->constrainSplitPosition(this, position);
        // This ends in setSizes(), which does not emit splitterMoved, so the correction does not
        // call this handler again.
        if (constrained != position)
            setDividerPosition(constrained);
    });
}

int BRActivitySplitView::dividerPosition() const {
    const QList<int> all = sizes();
    return all.isEmpty() ? 0 : all.first();
}

void BRActivitySplitView::setDividerPosition(int position) {
    if (count() < 2)
        return;
    const int total = height();
    // At height 400 a position of 450 becomes 400, giving sizes 400 and 0.
    position = std::clamp(position, 0, total);
    setSizes({position, total - position});
}

QSplitterHandle* BRActivitySplitView::createHandle() {
    QSplitterHandle* handle = QSplitter::createHandle();
    handle->setEnabled(false); // the divider has no dragging area
    return handle;
}

void BRActivitySplitView::resizeEvent(QResizeEvent* event) {
    QSplitter::resizeEvent(event);
    if (m_delegate)
        m_delegate->resizeSubviews(this);
}
