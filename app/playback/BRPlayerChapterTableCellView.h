#pragma once

#include "BRPlayerTableRowView.h"

#include <QPointer>

class BRPlayerChaptersViewController;
class CDChapter;

// One chapter row: the playing mark, the chapter's number and title, its link button (only
// with a link) and its length.
class BRPlayerChapterTableCellView : public BRPlayerTableRowView {
    Q_OBJECT
public:
    BRPlayerChapterTableCellView(BRPlayerChaptersViewController* controller, QObject* parent = nullptr);

    // "CHLinkH" on a selected row, else "CHLink".
    static QString linkImage(bool selected);
    // The indicator image and the length's colour for a row's state.
    static QString indicatorImage(bool selectedAndEmphasized, bool hud);
    QRect linkRect(const QRect& cellRect) const;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

protected:
    void paintContents(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                       bool selected, bool emphasized) const override;

private:
    CDChapter* chapterAt(const QModelIndex& index) const;

    QPointer<BRPlayerChaptersViewController> m_controller;
};
