#pragma once

#include <QMainWindow>
#include <QPoint>

#include <optional>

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
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    BRWindowChrome* m_controller;
    bool m_fullScreen = false;
    // Where the window stood, frame included, when the program hid it; it comes back there.
    std::optional<QPoint> m_hiddenAt;
};
