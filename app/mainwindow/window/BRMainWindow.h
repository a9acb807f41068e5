#pragma once

#include <QMainWindow>

class BRWindowController;

// The main window; it tells its controller of resizes, full-screen changes, activation and
// closing, the window-delegate calls of the controller.
class BRMainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit BRMainWindow(BRWindowController* controller);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    BRWindowController* m_controller;
    bool m_fullScreen = false;
};
