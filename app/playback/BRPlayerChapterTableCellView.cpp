/*
 * Draws a chapter row and handles clicks on its link. The row is laid out from both ends: mark and
 * number on the left, length and optional link on the right, with the title elided in between.
 * Painting and mouse handling both take the link's place from linkRect, so the click area matches
 * the picture. The controller supplies the panel style and decides whether the playing mark shows.
 */
#include "BRPlayerChapterTableCellView.h"

#include "AudioSession.h"
#include "BRPlaybackChapterIndexValueTransformer.h"
#include "BRPlaybackDurationValueTransformer.h"
#include "BRPlayerChaptersViewController.h"
#include "BRPlayerImages.h"
#include "BRPlayerObjectListModel.h"
#include "CDChapter.h"
#include "PlaybackManager.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
// The width of the length column at the right edge, from which the link and the end of the title
// are measured.
constexpr int kDurationWidth = 56;
constexpr int kLinkSize = 14;
} // namespace

// The style callback holds its own weak pointer, so a delegate that outlives the controller falls
// back to the plain style.
BRPlayerChapterTableCellView::BRPlayerChapterTableCellView(BRPlayerChaptersViewController* controller,
                                                           QObject* parent)
    : BRPlayerTableRowView([controller = QPointer<BRPlayerChaptersViewController>(
                                controller)] { return controller && controller->hudStyle(); },
                           parent),
      m_controller(controller) {}

QString BRPlayerChapterTableCellView::linkImage(bool selected) {
    return selected ? QStringLiteral("CHLinkH") : QStringLiteral("CHLink");
}

QString BRPlayerChapterTableCellView::indicatorImage(bool selectedAndEmphasized, bool hud) {
    // A highlighted row takes its image before the panel style is looked at, so the style matters
    // just for the other rows.
    if (selectedAndEmphasized)
        return QStringLiteral("PlayerChapterIndicatorH");
    return hud ? QStringLiteral("PlayerChapterIndicatorHud") : QStringLiteral("PlayerChapterIndicator");
}

QRect BRPlayerChapterTableCellView::linkRect(const QRect& cellRect) const {
    // For a cell 300 wide and 28 high at 0,0 the left edge is 299 - 56 - 14 - 4 = 225 and the top
    // is 13 - 7 = 6.
    return QRect(cellRect.right() - kDurationWidth - kLinkSize - 4, cellRect.center().y() - kLinkSize / 2,
                 kLinkSize, kLinkSize);
}

CDChapter* BRPlayerChapterTableCellView::chapterAt(const QModelIndex& index) const {
    // An index that carries no object gives null, which both callers check before use.
    return static_cast<CDChapter*>(index.data(BRPlayerObjectListModel::ObjectRole).value<ManagedObject*>());
}

QSize BRPlayerChapterTableCellView::sizeHint(const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
    // The base class still decides the width; the height is fixed at 28, which leaves 7 pixels
    // above and below the link picture.
    return QSize(BRPlayerTableRowView::sizeHint(option, index).width(), 28);
}

void BRPlayerChapterTableCellView::paintContents(QPainter* painter, const QStyleOptionViewItem& option,
                                                 const QModelIndex& index, bool selected,
                                                 bool emphasized) const {
    CDChapter* chapter = chapterAt(index);
    if (!chapter)
        return;
    const bool hud = hudStyle();
    const bool highlighted = selected && emphasized;
    const QRect cell = option.rect;
    painter->save();
    // The mark is decided at paint time from the engine's state, so a change of chapter needs a
    // repaint and no change to the model's objects.
    if (m_controller && !m_controller->indicatorHidden(chapter)) {
        const QImage indicator = BRPlayerImages::image(indicatorImage(highlighted, hud));
        painter->drawImage(QPoint(cell.left() + 5, cell.center().y() - indicator.height() / 2), indicator);
    }
    const QColor text = highlighted ? grey(1.0) : hud ? grey(0.9) : grey(0.0);
    const QColor secondary = highlighted ? grey(1.0, 0.5) : grey(0.5);
    // The transformers are built once and shared by the rows, which works because transformedValue
    // is const and depends on its argument alone.
    static const BRPlaybackChapterIndexValueTransformer indexTransformer;
    static const BRPlaybackDurationValueTransformer durationTransformer;
    const QRect numberRect(cell.left() + 18, cell.top(), 28, cell.height());
    painter->setPen(secondary);
    painter->drawText(numberRect, Qt::AlignVCenter | Qt::AlignRight,
                      indexTransformer.transformedValue(chapter->index()).toString());
    const bool hasLink = !chapter->linkURL().isEmpty();
    // In the 300 pixel cell the title stops at 225 - 4 = 221 with a link and at 243 - 4 = 239
    // without one, so a missing link gives its room to the title.
    const int titleRight = (hasLink ? linkRect(cell).left() : cell.right() - kDurationWidth) - 4;
    const QRect titleRect(numberRect.right() + 6, cell.top(), titleRight - numberRect.right() - 6,
                          cell.height());
    painter->setPen(text);
    painter->drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                      option.fontMetrics.elidedText(chapter->title(), Qt::ElideRight, titleRect.width()));
    // The link picture follows the selection alone, while the text colours also need the row to be
    // emphasized.
    if (hasLink)
        painter->drawImage(linkRect(cell), BRPlayerImages::image(linkImage(selected)));
    painter->setPen(secondary);
    painter->drawText(QRect(cell.right() - kDurationWidth, cell.top(), kDurationWidth - 6, cell.height()),
                      Qt::AlignVCenter | Qt::AlignRight,
                      durationTransformer.transformedValue(chapter->duration()).toString());
    painter->restore();
}

bool BRPlayerChapterTableCellView::editorEvent(QEvent* event, QAbstractItemModel* model,
                                               const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        CDChapter* chapter = chapterAt(index);
        if (chapter && !chapter->linkURL().isEmpty() &&
            linkRect(option.rect).contains(mouse->position().toPoint())) {
            // Returning true marks the release as handled and keeps it from the base class. Rows
            // without a link, and releases beside it, go on to the base.
            BRPlayerChaptersViewController::showLink(chapter->linkURL());
            return true;
        }
    }
    return BRPlayerTableRowView::editorEvent(event, model, option, index);
}
