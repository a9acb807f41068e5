#pragma once

#include <QAbstractButton>

// A button that draws only its image, dimmed while its window is not the key window of the
// active application.
class BRFlatTexturedButtonCell : public QAbstractButton {
    Q_OBJECT
public:
    explicit BRFlatTexturedButtonCell(QWidget* parent = nullptr);

    // 1.0 in the key window, 0.6 in another window of the active application, and 1.0 again
    // while the application is in the background.
    static double opacity(bool windowIsKey, bool applicationIsActive);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
