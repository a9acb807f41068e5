/*
 * Answers questions about the system, the machine and the user from small configuration and kernel
 * files, libc and Qt. The argument-less queries collect raw inputs and pass them to static
 * functions that take those inputs as parameters, so the parsing and the choices also run on
 * supplied data. A source that cannot be read gives an empty value, which sends the caller on to
 * its next fallback. Only the system version is kept after the first request; the other facts are
 * read anew at each call.
 */
#include "HVSystem.h"

#include "HVString.h"
#include "StandardFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSysInfo>

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

const QString kZeroMacAddress = QStringLiteral("00:00:00:00:00:00");

// A file that cannot be opened and an empty one both give an empty array, so callers treat the two
// alike.
QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    // Files of /proc and /sys report no size; nothing we read here is longer than this.
    return file.read(64 * 1024);
}

// The value of KEY in a file of KEY=VALUE lines with shell-style quoting (os-release, machine-info).
QString shellAssignment(const QByteArray& content, const QByteArray& key) {
    for (const QByteArray& rawLine : content.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        // The equals sign belongs to the prefix, so a search for VERSION does not stop at a
        // VERSION_ID line. The first matching line decides.
        if (!line.startsWith(key + '='))
            continue;
        QByteArray value = line.mid(key.size() + 1);
        // The size test keeps a lone quote character, which is its own first and last byte, from
        // counting as a quoted pair.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            const char quote = value.front();
            value = value.mid(1, value.size() - 2);
            // Only double quotes know escapes: "a\"b" gives a"b, while single-quoted text keeps
            // its backslashes. A backslash at the very end has nothing to escape and stays.
            if (quote == '"') {
                QByteArray unescaped;
                for (qsizetype i = 0; i < value.size(); ++i) {
                    if (value.at(i) == '\\' && i + 1 < value.size())
                        ++i;
                    unescaped.append(value.at(i));
                }
                value = unescaped;
            }
        }
        return QString::fromUtf8(value);
    }
    return QString();
}

// Leading numbers of a dotted version ("22.04", "6.1.0-13-amd64"); false when there is none.
bool parseVersion(const QString& text, qint64 components[3]) {
    static const QRegularExpression versionPattern(QStringLiteral("^\\s*(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    const QRegularExpressionMatch match = versionPattern.match(text);
    if (!match.hasMatch())
        return false;
    // Missing parts count as 0, so "22.04" gives 22, 4, 0. Nine digits always fit the number type;
    // an overlong run of digits would otherwise fail to convert and read as 0. Without a match the
    // components keep the caller's values.
    for (int i = 0; i < 3; ++i)
        components[i] = match.captured(i + 1).isEmpty() ? 0 : match.captured(i + 1).left(9).toLongLong();
    return true;
}

QString kernelRelease() {
    utsname name{};
    return uname(&name) == 0 ? QString::fromUtf8(name.release) : QString();
}

// False may come after some bytes have been written, so the array is usable only on true.
bool parseMacAddress(const QByteArray& text, unsigned char bytes[6]) {
    const QList<QByteArray> parts = text.trimmed().split(':');
    if (parts.size() != 6)
        return false;
    for (int i = 0; i < 6; ++i) {
        bool ok = false;
        const uint value = parts[i].toUInt(&ok, 16);
        // The length test also turns away forms such as "0x1", which the base-16 conversion would
        // accept.
        if (!ok || parts[i].size() > 2 || value > 0xFF)
            return false;
        bytes[i] = static_cast<unsigned char>(value);
    }
    return true;
}

// Upper-case digits do not match, so callers lower-case the text first, as machineId does.
bool isHexIdentifier(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
    return pattern.match(text).hasMatch();
}

} // namespace

// Clamping keeps a large part from spilling into its neighbour's bits, and negative parts become
// 0. 22.4.0 packs to 22 * 65536 + 4 * 256 = 1442816.
qint64 HVSystem::packedSystemVersion(qint64 major, qint64 minor, qint64 patch) {
    auto clamp = [](qint64 v, qint64 high) { return std::clamp<qint64>(v, 0, high); };
    return (clamp(major, 0x7FFFFFFF) << 16) | (clamp(minor, 0xFF) << 8) | clamp(patch, 0xFF);
}

// Undoes the packing: 1442816 gives "22.4". Leading zeros are lost on the way, so "22.04" does not
// come back as written.
QString HVSystem::systemVersionString(qint64 packedVersion) {
    const qint64 major = packedVersion >> 16;
    const qint64 minor = (packedVersion >> 8) & 0xFF;
    const qint64 patch = packedVersion & 0xFF;
    if (patch != 0)
        return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
    return QStringLiteral("%1.%2").arg(major).arg(minor);
}

qint64 HVSystem::systemVersionFromOSRelease(const QByteArray& osRelease, const QString& kernelRelease) {
    qint64 components[3] = {0, 0, 0};
    // The kernel release is tried when VERSION_ID is absent or does not begin with a number. If
    // that fails too, the zeros set above remain and the version is 0.
    if (!parseVersion(shellAssignment(osRelease, "VERSION_ID"), components))
        parseVersion(kernelRelease, components);
    return packedSystemVersion(components[0], components[1], components[2]);
}

qint64 HVSystem::systemVersion() {
    // Initialising a local static runs once even when several threads ask first; the others wait
    // for its result.
    static const qint64 version = [] {
        QByteArray osRelease = readSmallFile(QStringLiteral("/etc/os-release"));
        if (osRelease.isEmpty())
            osRelease = readSmallFile(QStringLiteral("/usr/lib/os-release"));
        return systemVersionFromOSRelease(osRelease, kernelRelease());
    }();
    return version;
}

QString HVSystem::systemVersionString() {
    return systemVersionString(systemVersion());
}

QString HVSystem::macAddressFromInterfaces(const QString& netClassFolder) {
    const QDir folder(netClassFolder);
    QString wired, wireless;
    // Listing by name makes the choice repeatable as long as the same interfaces are present.
    for (const QString& name :
         folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name)) {
        const QString interface = folder.filePath(name);
        // Ethernet-type (ARPHRD_ETHER) with a device behind it: no loopback, bridge or tunnel.
        if (readSmallFile(interface + QStringLiteral("/type")).trimmed() != "1")
            continue;
        if (!QFileInfo::exists(interface + QStringLiteral("/device")))
            continue;
        unsigned char bytes[6];
        if (!parseMacAddress(readSmallFile(interface + QStringLiteral("/address")), bytes))
            continue;
        // All zeros is this function's answer for "none", so such an interface must not take a
        // slot from a real one.
        if (std::all_of(bytes, bytes + 6, [](unsigned char b) { return b == 0; }))
            continue;
        // The text is rebuilt from the bytes so that case and padding are always the same;
        // deviceId hashes this text, and a different spelling would give a different identifier.
        QString text;
        for (int i = 0; i < 6; ++i)
            text += (i ? QStringLiteral(":") : QString()) +
                    QStringLiteral("%1").arg(uint(bytes[i]), 2, 16, QLatin1Char('0'));
        const bool isWireless = QFileInfo::exists(interface + QStringLiteral("/wireless")) ||
                                QFileInfo::exists(interface + QStringLiteral("/phy80211"));
        QString& slot = isWireless ? wireless : wired;
        // Each kind keeps its first address, and the kinds are compared only after the loop: a
        // wireless ath0 listed before a wired eth0 still loses to it.
        if (slot.isEmpty())
            slot = text;
    }
    if (!wired.isEmpty())
        return wired;
    if (!wireless.isEmpty())
        return wireless;
    return kZeroMacAddress;
}

QString HVSystem::macAddress() {
    return macAddressFromInterfaces(QStringLiteral("/sys/class/net"));
}

QString HVSystem::deviceId(const QString& macAddress, const QString& machineId, const QString& loginName) {
    // Hashing the zero address would give the same identifier to all such machines with the same
    // login name. Without a valid machine id the zero address is hashed after all. The parts are
    // joined without a separator, and any change to the joined text changes the identifier.
    if (macAddress == kZeroMacAddress && isHexIdentifier(machineId))
        return MD5Hash(machineId + loginName);
    return MD5Hash(macAddress + loginName);
}

QString HVSystem::deviceId() {
    return deviceId(macAddress(), machineId(), loginName());
}

QString HVSystem::loginName() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf may answer -1 for "no fixed limit", hence the fallback size.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry{};
    passwd* result = nullptr;
    // A user without an entry is reported as success with a null result, so both are tested. The
    // name points into the buffer and is converted before the buffer goes away.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_name)
        return QString::fromLocal8Bit(result->pw_name);
    return qEnvironmentVariable("USER");
}

QString HVSystem::machineId() {
    for (const QString& path :
         {QStringLiteral("/etc/machine-id"), QStringLiteral("/var/lib/dbus/machine-id")}) {
        const QString id = QString::fromLatin1(readSmallFile(path).trimmed()).toLower();
        // Content that is not 32 hex digits counts as missing, and the next file is tried.
        if (isHexIdentifier(id))
            return id;
    }
    return QString();
}

QString HVSystem::deviceName() {
    const QString pretty =
        shellAssignment(readSmallFile(QStringLiteral("/etc/machine-info")), "PRETTY_HOSTNAME").trimmed();
    // A pretty name of nothing but white space has been trimmed to empty and counts as unset.
    if (!pretty.isEmpty())
        return pretty;
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QString() : host;
}

QString HVSystem::getSysInfoByName(const char* name) {
    const QString variable = QString::fromLatin1(name);
    // The hardware class comes from uname because this name has no counterpart under /proc/sys.
    if (variable == QLatin1String("hw.machine")) {
        utsname info{};
        return uname(&info) == 0 ? QString::fromUtf8(info.machine) : QString();
    }
    // Only plain dotted names reach the file system.
    static const QRegularExpression namePattern(QStringLiteral("^[A-Za-z0-9_-]+(\\.[A-Za-z0-9_-]+)*$"));
    // Each dot needs a name on both sides, so "kern..ostype", a leading dot and anything with a
    // slash give nothing, and the path built below stays under /proc/sys.
    if (!namePattern.match(variable).hasMatch())
        return QString();
    QString path = variable;
    // The first part is renamed to the kernel's folder: "kern.ostype" becomes "kernel.ostype" and
    // then /proc/sys/kernel/ostype.
    if (path.startsWith(QLatin1String("kern.")))
        path = QStringLiteral("kernel.") + path.mid(5);
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    QFile file(QStringLiteral("/proc/sys/") + path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.read(64 * 1024).trimmed());
}

QString HVSystem::platform() {
    return getSysInfoByName("hw.machine");
}

QString HVSystem::pathToLogsDirectory() {
    const QString path = StandardFolders::logsFolder();
    QDir().mkpath(path);
    return path;
}
