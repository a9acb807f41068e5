#pragma once

#include "BRSourcesNumberTextFieldCell.h"

// The count pill of a list row: the lists' own image, at least 15 points wide, 16 high.
class BRPlaylistsNumberTextFieldCell : public BRSourcesNumberTextFieldCell {
    Q_OBJECT
public:
    explicit BRPlaylistsNumberTextFieldCell(QWidget* parent = nullptr);

protected:
    QString imageName(bool inBackground) const override;
    int extraWidth() const override { return 2; }
    int minimumWidth() const override { return 15; }
};
