#pragma once

#include <QAbstractButton>
#include <QPointer>

class BRPlayerContentTabItem;

// One tab's button: its item's title in the item's look, a light fill while pressed, and a
// short divider at its right edge (every tab but the last). The style is its strip's.
class BRPlayerContentTabButtonCell : public QAbstractButton {
    Q_OBJECT
public:
    BRPlayerContentTabButtonCell(BRPlayerContentTabItem* item, QWidget* parent);

    bool drawDivider() const { return m_drawDivider; }
    void setDrawDivider(bool draw) { m_drawDivider = draw; }
    BRPlayerContentTabItem* item() const { return m_item; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool stripHudStyle() const;

    QPointer<BRPlayerContentTabItem> m_item;
    bool m_drawDivider = false;
};
