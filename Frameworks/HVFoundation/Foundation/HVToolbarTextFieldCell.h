#pragma once

#include <QLabel>

// The text of a toolbar or bottom bar: grey, lighter while the window is in the background, with
// a faint white shadow one point below it.
class HVToolbarTextFieldCell : public QLabel {
    Q_OBJECT
public:
    explicit HVToolbarTextFieldCell(QWidget* parent = nullptr);

    static QColor textColor(bool inBackground);
    static QColor shadowColor() { return QColor::fromRgbF(1, 1, 1, 0.4f); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};
