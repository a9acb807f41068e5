// The main of every test executable: a QApplication on the offscreen platform, numbers read and
// written the C way, and a temporary HOME for the whole run (each test may make its own too).
#include "TempHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <clocale>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Test data is named relative to the program's folder (BRIMLET_TEST_DATA), wherever it is run from.
    QDir::setCurrent(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath());
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    TempHome processHome;
    qputenv("XDG_RUNTIME_DIR", processHome.filePath(QStringLiteral("runtime")).toUtf8());
    QDir().mkpath(processHome.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(processHome.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Web views (the directory's information page) run without the browser sandbox in tests.
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brimlet"));
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
