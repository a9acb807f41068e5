#include "BRBottomBarTextFieldCell.h"

BRBottomBarTextFieldCell::BRBottomBarTextFieldCell(QWidget* parent) : HVToolbarTextFieldCell(parent) {
    QFont font = this->font();
    // Sized in pixels like the rest of the bottom bar, so "500 Subscriptions" fits its pane.
    font.setPixelSize(11);
    setFont(font);
}
