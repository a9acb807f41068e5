/*
 * Handles the two start-up decisions that must not wait for the rest of the program: switching the
 * web engine's sandbox off through the process environment, and ending a launch that cannot go on.
 * main asks about the sandbox before it builds the QApplication, while the failure path also copes
 * with having no application object.
 */
#include "BRStartupGuard.h"

#include "Localization.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstdlib>

namespace {
const char* const kDisableSandbox = "QTWEBENGINE_DISABLE_SANDBOX";
} // namespace

bool BRStartupGuard::disableWebEngineSandboxForRoot(unsigned userId, const QStringList& arguments) {
    // An empty variable counts as unset; any other value, even "0", is left as it is.
    if (userId != 0 || !qEnvironmentVariableIsEmpty(kDisableSandbox) ||
        arguments.contains(QStringLiteral("--no-sandbox")))
        return false;
    qputenv(kDisableSandbox, "1");
    return true;
}

QString BRStartupGuard::failureText(const QString& reason) {
    return ls(QStringLiteral("Brimlet can not start: %1")).arg(reason);
}

bool BRStartupGuard::hasDisplay() {
    const QString platform = QGuiApplication::platformName();
    return qobject_cast<QApplication*>(QCoreApplication::instance()) &&
           platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

void BRStartupGuard::failToStart(const QString& reason, bool shownAlready) {
    const QString text = failureText(reason);
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(nullptr);
    if (!shownAlready && hasDisplay()) {
        // The program ends here: nothing else runs while the dialog waits.
        QMessageBox box(QMessageBox::Critical, QStringLiteral("Brimlet"), text, QMessageBox::Ok);
        box.exec();
    }
    // _Exit runs no destructors or atexit handlers and need not flush stdio, hence the flush of
    // all streams above.
    std::_Exit(EXIT_FAILURE);
}
