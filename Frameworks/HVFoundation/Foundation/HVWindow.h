#pragma once

class QScreen;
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

// Moves the window, keeping its size: centred across the screen's whole area (menu bars and panels
// included), with three quarters of the free height below it. No screen counts as an empty area.
void HVWindowCenterInScreen(QWidget* window, const QScreen* screen);

// Starts a move of the widget's window by the window manager, as a mouse-down on a window's
// background does; false where the platform cannot (offscreen).
bool HVWindowStartMove(QWidget* widget);
