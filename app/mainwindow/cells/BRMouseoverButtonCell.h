#pragma once

#include <QAbstractButton>

// The close button of the popovers: "PopoverCloseN" normally, "PopoverCloseH" while the mouse is
// over it and "PopoverCloseS" while pressed.
class BRMouseoverButtonCell : public QAbstractButton {
    Q_OBJECT
public:
    explicit BRMouseoverButtonCell(QWidget* parent = nullptr);

    bool mouseInside() const { return m_mouseInside; }
    void setMouseInside(bool inside);

    // The image the button shows in its present state.
    QString imageName() const;

    QSize sizeHint() const override;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_mouseInside = false;
};
