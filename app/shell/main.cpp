// Brimlet's entry point.
#include "AvahiServiceDiscovery.h"
#include "BRAppDelegate.h"
#include "BRApplication.h"
#include "BRCrashGuard.h"
#include "BRDefaultScriptingServices.h"
#include "BRDefaultShellServices.h"
#include "BRScripting.h"
#include "BRSingleInstance.h"
#include "BRStartupGuard.h"
#include "BRTerminationSignals.h"
#include "BRUpdateChecker.h"
#include "CacheManager.h"
#include "DatabaseManager.h"
#include "LibsecretSecretStore.h"
#include "Localization.h"
#include "ShellLogging.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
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
    // A library that cannot be opened ends the program before anything shows: say so (the store's
    // own alert has explained it already where the interface was up to show it).
    DatabaseManager::setFatalExitHandler([](int) {
        BRStartupGuard::failToStart(ls(QStringLiteral("its library in %1 can not be opened."))
                                        .arg(DatabaseManager::pathToDocuments()),
                                    BRApplication::sharedApplication()->hasBackgroundErrorPresenter());
    });
    // Feed passwords go to the desktop's keyring.
    SecretStore::setDefaultStore(std::make_shared<LibsecretSecretStore>());
    // Downloads are shared with other instances on the local network, found through avahi.
    CacheManager::setServiceDiscoveryFactory([] { return std::make_unique<AvahiServiceDiscovery>(); });

    // One instance per user: a second launch hands over its URLs and files and ends here, and
    // never opens a profile that another instance holds.
    BRSingleInstance instance;
    const QStringList uris = BRSingleInstance::urisFromArguments(QApplication::arguments().mid(1));
    if (!instance.claim(uris)) {
        if (!instance.isBusy())
            return 0;
        std::fprintf(stderr, "%s\n", qPrintable(BRSingleInstance::busyMessage()));
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QMessageBox::warning(nullptr, QStringLiteral("Brimlet"), BRSingleInstance::busyMessage());
        return 1;
    }

    BRTerminationSignals terminationSignals;
    BRDefaultShellServices services;
    BRCrashGuard crashGuard;
    BRUpdateChecker updateChecker;
    BRAppDelegate delegate(services, crashGuard, updateChecker, BRAppDelegate::Options());
    // The first-run window runs modally: from the event loop, so that quitting while it is open
    // ends the program.
    services.setGettingStartedPresenter(
        [&delegate] { QTimer::singleShot(0, &delegate, [&delegate] { delegate.showGettingStarted(); }); });
    QObject::connect(&instance, &BRSingleInstance::openRequested, &delegate, &BRAppDelegate::openURLs);
    QObject::connect(&instance, &BRSingleInstance::activated, &delegate,
                     &BRAppDelegate::applicationShouldHandleReopen);
    // Scripts reach the running instance on the same bus object.
    BRDefaultScriptingServices scriptingServices;
    BRScripting scripting(scriptingServices);
    if (QDBusConnection::sessionBus().isConnected())
        scripting.exportOn(&instance, QDBusConnection::sessionBus(),
                           BRSingleInstance::objectPathFor(BRSingleInstance::defaultServiceName()));
    delegate.launch(uris);
    return app.exec();
}
