#pragma once

#include <QWidget>

class QPainter;

// One row of the downloads popover. Every row but the last draws a one-point line along its
// bottom edge that fades out towards both ends.
class BRDownloadsTableRowView : public QWidget {
    Q_OBJECT
public:
    explicit BRDownloadsTableRowView(QWidget* parent = nullptr);

    bool drawsSeparator() const { return m_drawsSeparator; }
    void setDrawsSeparator(bool draws);
    // The line within the row's bounds; nothing while drawsSeparator is off.
    void drawSeparatorInRect(QPainter* painter, const QRect& bounds) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_drawsSeparator = false;
};
