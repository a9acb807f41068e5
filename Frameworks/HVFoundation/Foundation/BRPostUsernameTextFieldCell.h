#pragma once

#include <QLabel>

// An embossed grey label: mid-grey text with a white highlight one point below it. It lives in
// the shared foundation library so that the sharing plug-ins' windows can use it (their compose
// window names the signed-in account with it).
class BRPostUsernameTextFieldCell : public QLabel {
    Q_OBJECT
public:
    explicit BRPostUsernameTextFieldCell(QWidget* parent = nullptr);

    static QColor textColor() { return QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f); }
    static QColor shadowColor() { return QColor::fromRgbF(1, 1, 1, 0.5f); }

protected:
    void paintEvent(QPaintEvent* event) override;
};
