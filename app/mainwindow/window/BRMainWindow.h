#pragma once

#include <QMainWindow>

class BRWindowChrome;

// The main window; it tells its controller of resizes, full-screen changes, activation and
// closing, the window-delegate calls that the window controller's chrome takes.
class BRMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit BRMainWindow(BRWindowChrome* controller);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    BRWindowChrome* m_controller;
    bool m_fullScreen = false;
};
