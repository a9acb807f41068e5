#pragma once

#include <QByteArray>
#include <QString>

// Facts about the operating system, the machine and the user. Each may be asked on any thread;
// they read small files of /etc, /proc and /sys.
class HVSystem {
public:
    // The OS version packed as major << 16 | minor << 8 | patch (minor and patch capped at 255),
    // from os-release's VERSION_ID, or the kernel's release where the system names no version
    // (rolling distributions). Read once per process.
    static qint64 systemVersion();
    // "major.minor.patch", or "major.minor" when the patch is 0.
    static QString systemVersionString();

    // The MAC address of the primary wired interface (a physical Ethernet-type interface, wired
    // before wireless, then by name) as six lower-case hex pairs joined by ":"; all zeros when
    // there is none.
    static QString macAddress();
    // 32 lower-case hex digits naming this machine and user: the MD5 of the MAC address text and
    // the login name. Without a MAC address the machine id stands in for it, so such machines do
    // not all share one identifier.
    static QString deviceId();
    // The user-visible computer name (the pretty host name, else the host name); nothing when the
    // system has none.
    static QString deviceName();
    // A kernel variable by its dotted name ("hw.machine", "kern.ostype"), as UTF-8 text; nothing
    // when the system has no such variable.
    static QString getSysInfoByName(const char* name);
    // The machine's hardware class, such as "x86_64".
    static QString platform();
    // The user's logs folder, created with its parents when missing; the path comes back whether
    // or not that worked.
    static QString pathToLogsDirectory();

    // The pieces, with their inputs passed in, for callers and tests that have them.
    static qint64 packedSystemVersion(qint64 major, qint64 minor, qint64 patch);
    static QString systemVersionString(qint64 packedVersion);
    static qint64 systemVersionFromOSRelease(const QByteArray& osRelease, const QString& kernelRelease);
    // Reads a folder laid out like /sys/class/net.
    static QString macAddressFromInterfaces(const QString& netClassFolder);
    static QString deviceId(const QString& macAddress, const QString& machineId, const QString& loginName);
    // The current user's login name from the user database (else $USER).
    static QString loginName();
    // The systemd/D-Bus machine id (32 lower-case hex digits); nothing when unreadable.
    static QString machineId();
};
