#pragma once

#include <QStyledItemDelegate>

#include <functional>

class QPainter;
class QTableView;

// The rows of the player panel's lists: a delegate that draws a row's selection in the panel's
// look and asks its list for the style at the moment it draws (so rows follow a style change
// without being rebuilt). The lists' cells derive from it and draw their contents on top.
class BRPlayerTableRowView : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit BRPlayerTableRowView(std::function<bool()> hudStyle, QObject* parent = nullptr);

    bool hudStyle() const { return m_hudStyle && m_hudStyle(); }

    // The selection fill: the dark panel's grey, else the inactive colour while the window is in
    // the background, else the active colour while the table has focus, else the inactive one.
    static QColor selectionColour(bool hud, bool windowInBackground, bool tableHasFocus);
    static bool isEmphasized(const QStyleOptionViewItem& option);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

protected:
    // Draws the cell's contents over the row background; the default draws the display text.
    virtual void paintContents(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index, bool selected, bool emphasized) const;
    static QColor grey(double white, double alpha = 1.0);

private:
    std::function<bool()> m_hudStyle;
};
