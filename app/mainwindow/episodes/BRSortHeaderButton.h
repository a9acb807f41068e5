#pragma once

#include <QAbstractButton>

// The sort bar's one control: shows the current order and opens the sort menu. Its border (a
// rounded pill) shows only while the mouse is over it.
class BRSortHeaderButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit BRSortHeaderButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    void sizeToFit();
    bool mouseInside() const { return m_mouseInside; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_mouseInside = false;
};
