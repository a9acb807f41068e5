/*
 * Paints a source row in layers, selection picture, icon, then shortened title, with the selected
 * state choosing the icon variant and text colour and the window's background state choosing the
 * selection picture.
 */
#include "BRDirectorySourcesCellView.h"

#include "BRDirectoryImages.h"
#include "HVWindow.h"

#include <QPainter>

void BRDirectorySourcesCellView::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const {
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    const QRect r = option.rect;
    if (selected)
        painter->drawImage(
            r, BRDirectoryImages::image(selectionImageName(HVWindowIsInBackground(option.widget))));
    const QImage icon =
        BRDirectoryImages::image(imageName(index.data(ImageIdentifierRole).toString(), selected));
    const QRect iconRect(r.left() + 10, r.top() + (r.height() - 20) / 2, 20, 20);
    if (!icon.isNull())
        painter->drawImage(iconRect, icon);
    // QRect::right() is the last pixel inside. In a row 150 wide starting at 0, the icon ends at
    // 29, and the text starts at 38 and is 105 wide, leaving 7 pixels free.
    const QRect textRect(iconRect.right() + 9, r.top(), r.right() - iconRect.right() - 15, r.height());
    const QString title = option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(),
                                                        Qt::ElideRight, textRect.width());
    painter->setFont(option.font);
    if (selected) {
        // A translucent copy one pixel lower acts as a shadow, so it must be drawn before the
        // white title.
        painter->setPen(QColor(0, 0, 0, 110));
        painter->drawText(textRect.translated(0, 1), Qt::AlignLeft | Qt::AlignVCenter, title);
        painter->setPen(Qt::white);
    } else {
        painter->setPen(Qt::black);
    }
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, title);
    painter->restore();
}

QSize BRDirectorySourcesCellView::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return QSize(150, 32);
}
