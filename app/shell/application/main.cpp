// Brimlet's entry point.
#include "BRApplication.h"
#include "BRCompositionRoot.h"
#include "BRSingleInstance.h"
#include "BRStartupGuard.h"
#include "MemoryPolicy.h"
#include "ShellLogging.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    applyMemoryPolicy();
    // As root the web engine would end the program at once unless its sandbox is off.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const bool sandboxSwitchedOff = BRStartupGuard::disableWebEngineSandboxForRoot(geteuid(), arguments);
    // The directory's information page is a web view, which needs shared contexts from the start.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brimlet"));
    QApplication::setOrganizationName(QStringLiteral("Brimlet"));
    QApplication::setApplicationVersion(QStringLiteral(BRIMLET_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("brimlet"));
    // The media engine reads numbers the C way.
    std::setlocale(LC_NUMERIC, "C");

    BRApplication::sharedApplication()->installConsoleLogCapture();
    if (sandboxSwitchedOff) {
        // Once launching has opened this run's log files.
        QTimer::singleShot(0, [] {
            qCWarning(lcShell).noquote()
                << QStringLiteral("running as root: the web views run without the web engine's sandbox");
        });
    }
    // One instance per user: a second launch hands over its URLs and files and ends here, and
    // never opens a profile that another instance holds.
    BRSingleInstance instance;
    const QStringList uris = BRSingleInstance::urisFromArguments(QApplication::arguments().mid(1));
    if (!instance.claim(uris)) {
        if (!instance.lockFailure().isEmpty())
            BRStartupGuard::failToStart(instance.lockFailure());
        if (!instance.isBusy())
            return 0;
        std::fprintf(stderr, "%s\n", qPrintable(BRSingleInstance::busyMessage()));
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QMessageBox::warning(nullptr, QStringLiteral("Brimlet"), BRSingleInstance::busyMessage());
        return 1;
    }

    // Everything else is made, owned and wired by the root.
    BRCompositionRoot root(instance);
    root.launch(uris);
    return app.exec();
}
