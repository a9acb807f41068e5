#pragma once

#include <QWidget>

class BRWindowImageView;

// The bottom bar of a pane: a light gradient with a top line, and a divider image at each edge
// where the pane meets another one. Its background moves the window.
class BRToolbar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDividerWidth = 5;

    explicit BRToolbar(QWidget* parent = nullptr);

    bool leftDividerVisible() const { return m_leftDividerVisible; }
    void setLeftDividerVisible(bool visible);
    bool rightDividerVisible() const { return m_rightDividerVisible; }
    void setRightDividerVisible(bool visible);
    BRWindowImageView* leftSplitViewDivider() const { return m_leftSplitViewDivider; }
    BRWindowImageView* rightSplitViewDivider() const { return m_rightSplitViewDivider; }

    bool mouseDownCanMoveWindow() const { return true; }

    // The colours of the bar: gradient bottom and top while active, and the top line.
    static QColor gradientBottomColor() { return QColor::fromRgbF(0.827f, 0.827f, 0.827f); }
    static QColor gradientTopColor() { return QColor::fromRgbF(0.925f, 0.925f, 0.925f); }
    static QColor lineColor() { return QColor::fromRgbF(0.71f, 0.71f, 0.71f); }

    QSize sizeHint() const override { return QSize(200, 23); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void layoutDividers();
    void updateDividerVisibility();

    bool m_leftDividerVisible = false;
    bool m_rightDividerVisible = false;
    BRWindowImageView* m_leftSplitViewDivider = nullptr;
    BRWindowImageView* m_rightSplitViewDivider = nullptr;
};
