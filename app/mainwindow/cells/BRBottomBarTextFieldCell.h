#pragma once

#include "HVToolbarTextFieldCell.h"

// The count label in a pane's bottom bar: the toolbar text in 11 points.
class BRBottomBarTextFieldCell : public HVToolbarTextFieldCell {
    Q_OBJECT
public:
    explicit BRBottomBarTextFieldCell(QWidget* parent = nullptr);
};
