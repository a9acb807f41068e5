#pragma once

#include <QLabel>

// The count label in a pane's bottom bar: dark grey text in 11 points, lighter while the window
// is drawn as inactive.
class BRBottomBarTextFieldCell : public QLabel {
    Q_OBJECT
public:
    explicit BRBottomBarTextFieldCell(QWidget* parent = nullptr);

    static QColor textColor(bool inBackground);

protected:
    void paintEvent(QPaintEvent* event) override;
};
