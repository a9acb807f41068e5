#pragma once

class AudioSession;
class PlaybackManager;
class QMenu;

// The application's dock menu (the tray icon's menu here): the session episode's title, play or
// pause, the two skips and the sleep timer, rebuilt every time it is asked for.
namespace BRPlaybackDockMenu {
// Replaces the menu's items with the current ones, each enabled by the engine's validation.
void applicationDockMenu(QMenu* menu, PlaybackManager* engine, AudioSession* session);
// Keeps the menu filled: when it opens, and whenever its texts change (the session episode, play
// or pause, the skip periods of the episode's feed or the global ones), since a tray host may show
// the menu without asking for it again.
void attach(QMenu* menu, PlaybackManager* engine, AudioSession* session);
} // namespace BRPlaybackDockMenu
