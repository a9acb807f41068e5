#pragma once

#include <QWidget>

// Rounds the player panel's bottom corners inside a player window: the two corners outside a
// 10-point rounding become transparent, and the dark style adds a one-point frame on the left,
// bottom and right with rounded inner corners.
class BRPlayerContentTableCornerView : public QWidget {
    Q_OBJECT
public:
    explicit BRPlayerContentTableCornerView(QWidget* parent = nullptr);

    bool hudStyle() const { return m_hudStyle; }
    void setHudStyle(bool hud) { m_hudStyle = hud; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_hudStyle = false;
};
