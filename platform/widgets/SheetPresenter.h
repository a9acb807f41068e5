#pragma once

#include <functional>

class QDialog;
class QWidget;

// Shows dialogs as sheets: window-modal to their window, opened without a nested event loop, with
// a completion that runs exactly once with the dialog's result when it finishes. standard() is the
// real one; a class that tests watch takes its presenter as a set-up call, and the tests hand it a
// fake that records the sheets and finishes them.
class SheetPresenter {
public:
    using Completion = std::function<void(int result)>;

    virtual ~SheetPresenter() = default;
    virtual void beginSheet(QDialog* sheet, QWidget* window, Completion completion) = 0;
    // Whether the window has a sheet up.
    virtual bool hasAttachedSheet(const QWidget* window) const = 0;

    // The real presenter (a DialogSheetPresenter, which keeps no state of its own).
    static SheetPresenter& standard();
};

// The real presenter: QDialog::open() as a window-modal child of the window.
class DialogSheetPresenter : public SheetPresenter {
public:
    // Room a window manager's title bar takes beside the title (window menu and buttons).
    static constexpr int kTitleBarControlsWidth = 150;
    // The narrowest a sheet may be for its title to show whole in a title bar.
    static int minimumWidthForTitle(const QWidget* sheet);

    void beginSheet(QDialog* sheet, QWidget* window, Completion completion) override;
    bool hasAttachedSheet(const QWidget* window) const override;
};
