#pragma once

#include <QString>
#include <QStringList>

// What must be settled before the program can start, and how it says that it cannot.
class BRStartupGuard {
public:
    // The web engine ends the program at once when it runs as root with its sandbox on. As root
    // (and only then) the sandbox is switched off before the web engine starts, unless the
    // environment or the arguments already switch it off. True when this call switched it off.
    static bool disableWebEngineSandboxForRoot(unsigned userId, const QStringList& arguments);

    // The program cannot start: says why in the terminal and, where there is a display and the user
    // has not been shown why already (`shownAlready`), in a dialog, then ends with status 1.
    [[noreturn]] static void failToStart(const QString& reason, bool shownAlready = false);
    // The text both show.
    static QString failureText(const QString& reason);
    // Whether a dialog can be seen: a real display, not the offscreen or minimal platform.
    static bool hasDisplay();
};
