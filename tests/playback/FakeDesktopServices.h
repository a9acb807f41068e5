/*
 * Records calls as colon-separated strings and answers with a fixed cookie or with the write end
 * of a pipe. The test keeps the read end, so a released lock can be seen there as end of file.
 */
#pragma once

#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>
#include <QStringList>

#include <fcntl.h>
#include <unistd.h>

// Both services in one object: the ScreenSaver's Inhibit/UnInhibit and logind's Inhibit.
class FakeDesktopServices : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.example.FakeDesktop")
public:
    QStringList calls;
    QList<uint> released;
    QList<int> lockReadEnds;

    ~FakeDesktopServices() override {
        for (int fd : std::as_const(lockReadEnds))
            ::close(fd);
    }

public Q_SLOTS:
    uint Inhibit(const QString& application, const QString& reason) {
        calls << QStringLiteral("screensaver:%1:%2").arg(application, reason);
        return 42;
    }
    void UnInhibit(uint cookie) { released << cookie; }
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        calls << QStringLiteral("logind:%1:%2:%3:%4").arg(what, who, why, mode);
        int fds[2];
        // Non-blocking, so reading while the lock is still held returns at once instead of hanging
        // the test.
        if (::pipe2(fds, O_NONBLOCK) != 0)
            return {};
        lockReadEnds << fds[0];
        // QDBusUnixFileDescriptor duplicates what it is given. The original must be closed as
        // well, or the read end would never see end of file.
        QDBusUnixFileDescriptor lock(fds[1]);
        ::close(fds[1]);
        return lock;
    }

Q_SIGNALS:
    void PrepareForSleep(bool start);
};
