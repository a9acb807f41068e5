#pragma once

#include <QToolButton>

#include <functional>

// A button with a second action on its right end: a press on its rightmost 15 points sends the
// drop-down action (with the button as sender) instead of the click; a press further left is an
// ordinary click. The right end carries a small arrow.
class BRDropDownFilterBarButton : public QToolButton {
    Q_OBJECT
public:
    static constexpr int kDropDownWidth = 15;

    explicit BRDropDownFilterBarButton(QWidget* parent = nullptr);

    using Action = std::function<void(BRDropDownFilterBarButton* sender)>;
    Action dropDownAction() const { return m_dropDownAction; }
    void setDropDownAction(Action action) { m_dropDownAction = std::move(action); }

    // Whether a press at that point (in the button's coordinates) belongs to the drop-down end.
    bool isInDropDownArea(const QPoint& point) const;

    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Action m_dropDownAction;
    bool m_dropDownPress = false;
};
