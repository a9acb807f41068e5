#pragma once

#include <QFile>
#include <QMutex>
#include <QString>
#include <QtGlobal>

// A log file in the logs folder. Each line reads
//   "yyyy-MM-dd HH:mm:ss.SSS process[pid/thread] [lvl=N] function [Line Number:N] message".
// Messages are built by the caller with QString::arg, never from a format taken from input.
// Debug lines are dropped; info lines only while verbose logging is on; error and assert always.
class Logger {
public:
    enum Level { Debug = 1, Info = 2, Error = 3, Assert = 4 };

    // fileName such as "Application.Log"; the folder is StandardFolders::logsFolder() unless given.
    explicit Logger(const QString& fileName, const QString& folder = {});
    ~Logger();

    void log(Level level, const char* function, int line, const QString& message);
    void logFuncError(const char* function, int line, const QString& message) {
        log(Error, function, line, message);
    }
    void logFuncInfo(const char* function, int line, const QString& message) {
        log(Info, function, line, message);
    }

    // Qt's message types as levels: debug, info, warning and critical as error, fatal as assert.
    static Level levelFor(QtMsgType type);

    void setVerbose(bool verbose);
    bool isVerbose() const;
    QString filePath() const { return m_path; }

    // The line as it is written (without the newline), for tests.
    static QString formatLine(Level level, const char* function, int line, const QString& message);

    // At launch: deletes the log files of the previous run unless it crashed.
    static void prepareLogsFolder(bool previousRunCrashed, const QString& folder = {});

private:
    mutable QMutex m_mutex;
    QString m_path;
    QFile m_file;
    bool m_verbose = false;
};
