#pragma once

class QWidget;

// Window and view extensions for the custom-drawn parts of the interface.

// True when the window should draw its inactive look: always while the application is not
// active; otherwise when it is not the active window and the active window is neither one of its
// child windows nor its sheet. With no active window at all, a window without a sheet is not in
// the background.
bool HVWindowIsInBackground(const QWidget* window);

// True when the view is the focus widget of its window, or one of its ancestors is; false for a
// view outside a window.
bool HVViewHasFocus(const QWidget* view);
