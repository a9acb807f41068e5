// Brimlet's entry point.
#include "BRApplication.h"

#include <QApplication>
#include <QMainWindow>

#include <clocale>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brimlet"));
    QApplication::setOrganizationName(QStringLiteral("Brimlet"));
    QApplication::setDesktopFileName(QStringLiteral("brimlet"));
    // The media engine reads numbers the C way.
    std::setlocale(LC_NUMERIC, "C");

    BRApplication::sharedApplication();

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Brimlet"));
    window.resize(1100, 700);
    window.show();
    return app.exec();
}
