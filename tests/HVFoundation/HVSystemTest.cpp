#include "HVSystem.h"
#include "HVBundle.h"
#include "HVString.h"
#include "TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(HVSystem, PackedVersionAndItsText) {
    const struct {
        qint64 major, minor, patch;
        qint64 packed;
        const char* text;
    } cases[] = {
        {10, 9, 0, 657664, "10.9"},
        {10, 8, 5, 657413, "10.8.5"},
        {10, 10, 0, 657920, "10.10"},
        {12, 0, 0, 786432, "12.0"},
        {4, 19, 316, (4 << 16) | (19 << 8) | 255, "4.19.255"}, // capped, not spilled into the minor
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HVSystem::packedSystemVersion(c.major, c.minor, c.patch), c.packed) << c.text;
        EXPECT_EQ(HVSystem::systemVersionString(c.packed), QLatin1String(c.text));
    }
    EXPECT_GT(HVSystem::packedSystemVersion(10, 9, 0), 657663);
    EXPECT_LE(HVSystem::packedSystemVersion(10, 8, 5), 657663);
}

TEST(HVSystem, VersionFromOSRelease) {
    const struct {
        const char* name;
        QByteArray osRelease;
        const char* kernel;
        const char* expected;
    } cases[] = {
        {"quoted major", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "6.1.0-13-amd64", "12.0"},
        {"unquoted with minor", "VERSION_ID=22.04\nID=ubuntu\n", "", "22.4"},
        {"three parts in single quotes", "ID=alpine\nVERSION_ID='3.18.4'", "", "3.18.4"},
        {"rolling: the kernel's release", "NAME=Arch\nBUILD_ID=rolling\n", "6.5.3-arch1-1", "6.5.3"},
        {"nothing readable", "", "", "0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HVSystem::systemVersionString(
                      HVSystem::systemVersionFromOSRelease(c.osRelease, QString::fromLatin1(c.kernel))),
                  QLatin1String(c.expected))
            << c.name;
    EXPECT_GT(HVSystem::systemVersion(), 0);
    EXPECT_EQ(HVSystem::systemVersionString(), HVSystem::systemVersionString(HVSystem::systemVersion()));
}

namespace {

// A folder laid out like /sys/class/net.
class FakeNetClass {
public:
    void add(const QString& name, const char* type, const char* address, bool physical,
             bool wireless = false) {
        const QString folder = m_dir.filePath(name);
        QDir().mkpath(folder);
        write(folder + QStringLiteral("/type"), type);
        write(folder + QStringLiteral("/address"), address);
        if (physical)
            QDir().mkpath(folder + QStringLiteral("/device"));
        if (wireless)
            QDir().mkpath(folder + QStringLiteral("/phy80211"));
    }
    QString path() const { return m_dir.path(); }

private:
    static void write(const QString& path, const char* text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.write("\n");
    }
    QTemporaryDir m_dir;
};

} // namespace

TEST(HVSystem, MacAddressOfThePrimaryInterface) {
    FakeNetClass net;
    net.add(QStringLiteral("lo"), "772", "00:00:00:00:00:00", false);
    net.add(QStringLiteral("docker0"), "1", "02:42:ac:11:00:01", false);
    net.add(QStringLiteral("eth9"), "1", "00:00:00:00:00:00", true);
    net.add(QStringLiteral("wlan0"), "1", "a4:5e:60:01:02:03", true, true);
    EXPECT_EQ(HVSystem::macAddressFromInterfaces(net.path()), QStringLiteral("a4:5e:60:01:02:03"));

    // Wired before wireless, whatever the names; upper-case hex comes back lower-case.
    net.add(QStringLiteral("enp3s0"), "1", "52:54:00:AB:CD:EF", true);
    EXPECT_EQ(HVSystem::macAddressFromInterfaces(net.path()), QStringLiteral("52:54:00:ab:cd:ef"));

    QTemporaryDir empty;
    EXPECT_EQ(HVSystem::macAddressFromInterfaces(empty.path()), QStringLiteral("00:00:00:00:00:00"));
    EXPECT_EQ(HVSystem::macAddressFromInterfaces(QStringLiteral("/nonexistent")),
              QStringLiteral("00:00:00:00:00:00"));
}

TEST(HVSystem, DeviceIdWithoutMacFallsBackToMachineId) {
    const QString zeros = QStringLiteral("00:00:00:00:00:00");
    const QString machineA = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QString machineB = QStringLiteral("fedcba9876543210fedcba9876543210");
    const QString alice = QStringLiteral("alice");

    EXPECT_EQ(HVSystem::deviceId(QStringLiteral("52:54:00:ab:cd:ef"), machineA, alice),
              MD5Hash(QStringLiteral("52:54:00:ab:cd:efalice")));
    // Two machines without a MAC address no longer share one identifier.
    EXPECT_EQ(HVSystem::deviceId(zeros, machineA, alice), MD5Hash(machineA + alice));
    EXPECT_NE(HVSystem::deviceId(zeros, machineA, alice), HVSystem::deviceId(zeros, machineB, alice));
    // With neither, the digest of the zero address and the name remains.
    EXPECT_EQ(HVSystem::deviceId(zeros, QString(), alice),
              QStringLiteral("71c2454fec26a40a88f49c4ad39f5c10"));
    EXPECT_EQ(HVSystem::deviceId(zeros, QStringLiteral("not-an-id"), alice),
              QStringLiteral("71c2454fec26a40a88f49c4ad39f5c10"));

    static const QRegularExpression hex32(QStringLiteral("^[0-9a-f]{32}$"));
    EXPECT_TRUE(hex32.match(HVSystem::deviceId()).hasMatch());
    EXPECT_EQ(HVSystem::deviceId(), HVSystem::deviceId());
    EXPECT_FALSE(HVSystem::loginName().isEmpty());
}

TEST(HVSystem, KernelVariablesAndPlatform) {
    EXPECT_FALSE(HVSystem::platform().isEmpty());
    EXPECT_EQ(HVSystem::getSysInfoByName("kern.ostype"), QStringLiteral("Linux"));
    EXPECT_TRUE(HVSystem::getSysInfoByName("no.such.variable").isNull());
    // Names never reach outside /proc/sys.
    EXPECT_TRUE(HVSystem::getSysInfoByName("../../etc/passwd").isNull());
    EXPECT_TRUE(HVSystem::getSysInfoByName("kernel/../../../etc/hostname").isNull());
}

TEST(HVSystem, LogsDirectoryIsCreated) {
    TempHome home;
    const QString path = HVSystem::pathToLogsDirectory();
    EXPECT_TRUE(path.startsWith(home.path()));
    EXPECT_TRUE(path.endsWith(QStringLiteral("/Brimlet/Logs")));
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST(HVBundle, VersionsFromTheInfoDictionary) {
    const HVBundle plugin({{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1")},
                           {QStringLiteral("CFBundleVersion"), 2105}});
    EXPECT_EQ(plugin.appVersion(), QStringLiteral("2.1"));
    EXPECT_EQ(plugin.buildVersion(), QStringLiteral("2105"));
    EXPECT_TRUE(HVBundle().appVersion().isNull());
    EXPECT_TRUE(HVBundle().buildVersion().isNull());
    EXPECT_EQ(HVBundle::mainBundle().objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString(),
              QCoreApplication::applicationName());
}
