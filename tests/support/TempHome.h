#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <map>

// Points HOME and the XDG folders at a new temporary folder for its lifetime and reopens the
// user defaults there; the old values come back when it goes.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    // Points HOME and the XDG folders at `home` for good (a benchmark's child process uses the
    // home its parent made); the user defaults are not reopened.
    static void pointEnvironmentAt(const QString& home);

    QString path() const { return m_dir.path(); }
    // A path below the temporary home.
    QString filePath(const QString& relative) const { return m_dir.filePath(relative); }

private:
    QTemporaryDir m_dir;
    std::map<QByteArray, QByteArray> m_saved;
    std::map<QByteArray, bool> m_wasSet;
};
