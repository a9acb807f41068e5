#pragma once

#include <QLabel>

// The secondary line of a source-list row (author, counts): grey text with a faint white line
// one point below it.
class BRSourcesSecondaryTextFieldCell : public QLabel {
    Q_OBJECT
public:
    explicit BRSourcesSecondaryTextFieldCell(QWidget* parent = nullptr);

    static QColor textColor() { return {129, 131, 139}; }
    static QColor shadowColor() { return QColor::fromRgbF(1, 1, 1, 0.4f); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
