#pragma once

#include <QWidget>

// The grey line along the top of the main window's content: a little lighter while the window
// is inactive.
class BRWindowFrameView : public QWidget {
    Q_OBJECT
public:
    explicit BRWindowFrameView(QWidget* parent = nullptr);
    static QColor fillColor(bool windowActive);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
};
