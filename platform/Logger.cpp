/*
 * Appends lines to a log file that is opened when the first line is written, not when the logger
 * is constructed. The level decides first whether a line is kept; the mutex then covers the
 * verbose check, the opening and the writing, so lines from several threads do not mix. Deleting
 * old logs is separate from any logger object and belongs before the first logged line, while the
 * files are not yet open.
 */
#include "Logger.h"

#include "StandardFolders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QMutexLocker>
#include <QThread>

Logger::Logger(const QString& fileName, const QString& folder)
    : m_path((folder.isEmpty() ? StandardFolders::logsFolder() : folder) + QLatin1Char('/') + fileName) {}

Logger::~Logger() = default;

Logger::Level Logger::levelFor(QtMsgType type) {
    switch (type) {
    case QtDebugMsg:
        return Debug;
    case QtInfoMsg:
        return Info;
    case QtWarningMsg:
    case QtCriticalMsg:
        return Error;
    case QtFatalMsg:
        break;
    }
    return Assert;
}

void Logger::setVerbose(bool verbose) {
    QMutexLocker lock(&m_mutex);
    m_verbose = verbose;
}

bool Logger::isVerbose() const {
    QMutexLocker lock(&m_mutex);
    return m_verbose;
}

QString Logger::formatLine(Level level, const char* function, int line, const QString& message) {
    const QString process =
        QCoreApplication::instance() ? QCoreApplication::applicationName() : QStringLiteral("Brimlet");
    const auto thread = reinterpret_cast<quintptr>(QThread::currentThreadId());
    // The message is filled in last, so a "%1" inside it is not replaced by a later argument.
    return QStringLiteral("%1 %2[%3/0x%4] [lvl=%5] %6 [Line Number:%7] %8")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), process)
        .arg(QCoreApplication::applicationPid())
        .arg(thread, 0, 16)
        .arg(int(level))
        .arg(QString::fromUtf8(function ? function : ""))
        .arg(line)
        .arg(message);
}

void Logger::log(Level level, const char* function, int line, const QString& message) {
    // Tested before locking, so dropped debug lines never wait for another thread.
    if (level <= Debug)
        return;
    QMutexLocker lock(&m_mutex);
    if (level == Info && !m_verbose)
        return;
    if (!m_file.isOpen()) {
        // Opening creates the file but not its folders.
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        m_file.setFileName(m_path);
        // The file stays closed after a failure, so the next line tries again.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
            return; // a failure to log is not reported
    }
    m_file.write(formatLine(level, function, line, message).toUtf8());
    m_file.write("\n");
    // Hands each line to the system at once, so a crash of the process does not lose it.
    m_file.flush();
}

void Logger::prepareLogsFolder(bool previousRunCrashed, const QString& folder) {
    // After a crash the files stay, and the new run appends to them.
    if (previousRunCrashed)
        return;
    QDir dir(folder.isEmpty() ? StandardFolders::logsFolder() : folder);
    for (const QString& name : {QStringLiteral("Application.Log"), QStringLiteral("Sync.Log")})
        dir.remove(name);
}
