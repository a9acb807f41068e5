/*
 * Turns a marker file found at start-up into the crash verdict, and leaves this run's marker for
 * the next start to find unless markCleanExit() removes it.
 */
#include "BRCrashGuard.h"

#include "AtomicFile.h"
#include "MainThread.h"
#include "StandardFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

BRCrashGuard::BRCrashGuard(const QString& markerPath, QObject* parent)
    : QObject(parent),
      m_markerPath(markerPath.isEmpty() ? QFileInfo(StandardFolders::logsFolder()).absolutePath() +
                                              QStringLiteral("/Running.marker")
                                        : markerPath) {}

void BRCrashGuard::start() {
    if (m_started)
        return;
    m_started = true;
    // Has to be read before the write below, which creates the same file and would make every run
    // follow a crash.
    m_previousRunCrashed = QFile::exists(m_markerPath);
    QDir().mkpath(QFileInfo(m_markerPath).absolutePath());
    AtomicFile::write(m_markerPath, QByteArray::number(QCoreApplication::applicationPid()));
    runOnMain(this, [this] { Q_EMIT startupCheckDone(); });
}

void BRCrashGuard::markCleanExit() {
    if (m_started)
        QFile::remove(m_markerPath);
}
