#pragma once

#include <QPixmap>
#include <QWidget>

class HVWindowImageView;

// A toolbar strip: its background image tiled ("Toolbar Background", "Toolbar Background Dimmed"
// while the window is in the background), a divider image at either end where it meets another
// pane, each shown only when asked for. A mouse-down on the strip moves the window.
class HVToolbarView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDividerWidth = 5;

    explicit HVToolbarView(QWidget* parent = nullptr);

    bool leftDividerVisible() const { return m_leftDividerVisible; }
    void setLeftDividerVisible(bool visible);
    bool rightDividerVisible() const { return m_rightDividerVisible; }
    void setRightDividerVisible(bool visible);
    HVWindowImageView* leftSplitViewDivider() const { return m_leftSplitViewDivider; }
    HVWindowImageView* rightSplitViewDivider() const { return m_rightSplitViewDivider; }

    bool mouseDownCanMoveWindow() const { return true; }

    // The named images of the application's resources (":/images/<name>.png").
    static QPixmap namedImage(const QString& name);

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
    HVWindowImageView* m_leftSplitViewDivider = nullptr;
    HVWindowImageView* m_rightSplitViewDivider = nullptr;
};
