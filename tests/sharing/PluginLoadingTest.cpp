/*
 * Exercises how the sharing host finds, checks, loads and installs plug-in bundles, using real
 * bundles that makeBundle writes into temporary folders. The outcome is read from the names of the
 * host's services, from the Error, from captured log lines and from what is left in the folders.
 * The installation tests set the host's user folder first, since that is where a bundle is moved
 * to. Bundles with the test library offer Echo and Twitter, those with the user library UserEcho
 * and UserTwitter, which tells the two apart once loaded.
 */
#include "BRSharingManager.h"
#include "SharingTestSupport.h"
#include "TempHome.h"
#include "UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace sharingtest;

namespace {

// Collects the log lines written while it lives.
class LogCapture {
public:
    // Qt takes a plain function pointer as message handler, so the lambda can capture nothing and
    // the lines have to be static. They are cleared here, so each capture starts empty; for the
    // same reason two captures must not overlap.
    LogCapture() {
        s_lines.clear();
        m_previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { s_lines << text; });
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    // Matches a whole log line, not a part of one.
    static bool contains(const QString& text) { return s_lines.contains(text); }
    static inline QStringList s_lines;

private:
    QtMessageHandler m_previous;
};

// Sorted, so that the tests do not depend on the order in which bundles are found. Duplicates are
// kept, so a service that got in twice would show.
QStringList namesOf(const BRSharingManager& host) {
    QStringList names;
    for (QObject* service : host.services())
        names << BRSharingManager::service(service)->name();
    names.sort();
    return names;
}

// Members are built in this order and destroyed in reverse: the temporary home is in place before
// the host exists, and the host is gone before the folders its plug-ins came from are deleted.
class PluginLoadingTest : public ::testing::Test {
protected:
    TempHome home;
    QTemporaryDir builtIn;
    QTemporaryDir user;
    BRSharingManager host;
};

} // namespace

TEST_F(PluginLoadingTest, BuiltInPluginsLoadFirstAndUserServicesOfATakenNameAreDropped) {
    makeBundle(builtIn.path(), QStringLiteral("Builtin.brplugin"));
    // The user's copy offers "Echo" and "Twitter" again, and a second plug-in new names; a bundle
    // two folders down and one whose extension differs in case load too.
    makeBundle(user.path(), QStringLiteral("Copy.brplugin"));
    makeBundle(QDir(user.path()).filePath(QStringLiteral("a/b")), QStringLiteral("Deep.BRPLUGIN"),
               QStringLiteral(TEST_PLUGIN_USER));
    // An ordinary file among the bundles must be passed over with a log line and not stop the
    // loading.
    QFile stray(QDir(builtIn.path()).filePath(QStringLiteral("README")));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();

    LogCapture log;
    host.loadPlugins({builtIn.path(), user.path()});

    // Four names, not six: the user's copy offered Echo and Twitter a second time and both were
    // dropped, while the new names from the deep bundle were kept.
    EXPECT_EQ(namesOf(host), QStringList({QStringLiteral("Echo"), QStringLiteral("Twitter"),
                                          QStringLiteral("UserEcho"), QStringLiteral("UserTwitter")}));
    EXPECT_TRUE(LogCapture::contains(QStringLiteral("Plugin 'README' doesn't have proper file extension.")));
}

TEST_F(PluginLoadingTest, TheBuiltInFolderIsTheOneNextToTheProgramUnlessASettingNamesAnother) {
    // CMake put the test plug-in there as a bundle.
    host.loadPlugins({BRSharingManager::builtInPlugInsPath(), {}});
    EXPECT_EQ(namesOf(host), QStringList({QStringLiteral("Echo"), QStringLiteral("Twitter")}));
    UserDefaults::standardUserDefaults().setString(QStringLiteral("BuiltInPlugInsPath"), builtIn.path());
    // The setting is read at each call, so the change shows without a new host.
    EXPECT_EQ(BRSharingManager::builtInPlugInsPath(), builtIn.path());
}

// There are three different answers: a missing path is false with no error and only a log line, a
// bundle without a usable plug-in is false with an error, and a folder that is no bundle is true.
// A caller therefore cannot rely on false alone to have something to show the user.
TEST_F(PluginLoadingTest, PathsThatAreNoPluginAnswerAsTheContractSays) {
    Error error;
    {
        LogCapture log;
        const QString missing = QDir(user.path()).filePath(QStringLiteral("None.brplugin"));
        EXPECT_FALSE(host.loadPluginsAtPath(missing, &error));
        EXPECT_TRUE(error.isNull());
        EXPECT_TRUE(LogCapture::contains(QStringLiteral("Plugin at path '%1' does not exist.").arg(missing)));
    }
    {
        LogCapture log;
        const QString empty = QDir(user.path()).filePath(QStringLiteral("Empty.brplugin"));
        QDir().mkpath(empty);
        // Rights for the owner only, so that a loose umask cannot make the folder group-writable,
        // which would be a separate ground for refusal.
        QFile::setPermissions(empty,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_FALSE(host.loadPluginsAtPath(empty, &error));
        EXPECT_EQ(error.domain(), QStringLiteral("BrimletErrorDomain"));
        EXPECT_EQ(error.code(), 0);
        // The message for the user names the bundle without its extension, while the log line
        // below uses the full file name.
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("Validation of extension „Empty“ failed."));
        EXPECT_EQ(error.recoverySuggestion(),
                  QStringLiteral("Please inform the extension's vendor about this problem."));
        EXPECT_TRUE(LogCapture::contains(QStringLiteral(
            "Plugin 'Empty.brplugin' 's principle class doesn't implement BRSharingPlugin protocol.")));
    }
    // A folder without the extension answers true whatever it holds.
    EXPECT_TRUE(host.loadPluginsAtPath(user.path(), &error));
    // None of the three paths added a service, the one answered with true included.
    EXPECT_TRUE(host.services().isEmpty());
}

// Nothing of a plug-in runs before its bundle and its metadata passed: another contract version,
// a bundle or library others may write, a library that leads out of the bundle.
TEST_F(PluginLoadingTest, UnsafeOrForeignBundlesAreRefusedBeforeTheirCodeRuns) {
    // Every case starts from a bundle that would load and spoils one thing, so a refusal can only
    // come from that change.
    struct Case {
        const char* name;
        std::function<void(const QString& bundle)> spoil;
    };
    // A perfectly good library, so that in the last case nothing but its place outside the bundle
    // speaks against it.
    const QString outside = QDir(user.path()).filePath(QStringLiteral("outside.so"));
    QFile::copy(QStringLiteral(TEST_PLUGIN), outside);
    const Case cases[] = {
        {"Future.brplugin",
         [](const QString& bundle) {
             // QFile::copy does not overwrite, so the good library has to go first.
             QFile::remove(QDir(bundle).filePath(QStringLiteral("libplugin.so")));
             QFile::copy(QStringLiteral(TEST_PLUGIN_FUTURE),
                         QDir(bundle).filePath(QStringLiteral("libplugin.so")));
         }},
        {"GroupWritable.brplugin",
         [](const QString& bundle) {
             QFile::setPermissions(bundle, QFile::permissions(bundle) | QFileDevice::WriteGroup);
         }},
        {"WorldWritableLibrary.brplugin",
         [](const QString& bundle) {
             const QString library = QDir(bundle).filePath(QStringLiteral("libplugin.so"));
             QFile::setPermissions(library, QFile::permissions(library) | QFileDevice::WriteOther);
         }},
        {"LinkOut.brplugin",
         [outside](const QString& bundle) {
             QFile::remove(QDir(bundle).filePath(QStringLiteral("libplugin.so")));
             // On Unix this makes a symbolic link: the path lies inside the bundle, but the file
             // it leads to does not.
             QFile::link(outside, QDir(bundle).filePath(QStringLiteral("libplugin.so")));
         }},
    };
    for (const Case& c : cases) {
        const QString bundle = makeBundle(builtIn.path(), QString::fromLatin1(c.name));
        c.spoil(bundle);
        // New for each case, so an error left by the one before cannot satisfy the check.
        Error error;
        EXPECT_FALSE(host.loadPluginsAtPath(bundle, &error)) << c.name;
        EXPECT_FALSE(error.isNull()) << c.name;
    }
    // One host serves all the cases, so a service slipping in from any of them would show here.
    EXPECT_TRUE(host.services().isEmpty());
}

TEST_F(PluginLoadingTest, InstallingMovesTheBundleInAndAReplacementAsksForARestart) {
    const QString installed = QDir(user.path()).filePath(QStringLiteral("Share.brplugin"));
    // Decides where installPluginAtPath puts the bundle.
    host.setUserPlugInsPath(user.path());
    QTemporaryDir downloads;
    QString opened = makeBundle(downloads.path(), QStringLiteral("Share.brplugin"));
    Error error;
    bool restart = false;
    ASSERT_TRUE(host.installPluginAtPath(opened, &error, &restart));
    EXPECT_FALSE(restart);
    // The bundle is moved, not copied: nothing stays in the download folder.
    EXPECT_FALSE(QFileInfo::exists(opened));
    EXPECT_TRUE(QFileInfo::exists(QDir(installed).filePath(QStringLiteral("Info.json"))));
    EXPECT_EQ(namesOf(host), QStringList({QStringLiteral("Echo"), QStringLiteral("Twitter")}));

    // Again under the same name: the old one goes once the new one is in, and the answer is the
    // new one's loading; the loaded code stays until the next launch, hence the restart.
    opened = makeBundle(downloads.path(), QStringLiteral("Share.brplugin"), QStringLiteral(TEST_PLUGIN_USER));
    ASSERT_TRUE(host.installPluginAtPath(opened, &error, &restart));
    EXPECT_TRUE(restart);
    // Still two: the services of the replacement are not added beside those already loaded.
    EXPECT_EQ(host.services().size(), 2);
    // Hidden entries are listed too, so an old bundle set aside under a dotted name and left
    // behind would be noticed.
    EXPECT_TRUE(QDir(user.path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot) ==
                QStringList({QStringLiteral("Share.brplugin")}));
}

TEST_F(PluginLoadingTest, ABundleOnAnotherFileSystemIsCopiedInAndTheOriginalRemoved) {
    // /dev/shm is a tmpfs; the plug-ins folder lies in the temporary home on the disk.
    QTemporaryDir stick(QStringLiteral("/dev/shm/brimlet-plugin-XXXXXX"));
    // A rename cannot cross file systems, so the two folders need different device numbers for the
    // copying path to be taken at all.
    struct stat stickFolder {
    }, userFolder{};
    // Where /dev/shm is missing or lies on the same device as the user folder there is nothing to
    // test. Validity comes first, since without a folder there is no path to examine.
    if (!stick.isValid() || ::stat(QFile::encodeName(stick.path()).constData(), &stickFolder) != 0 ||
        ::stat(QFile::encodeName(user.path()).constData(), &userFolder) != 0 ||
        stickFolder.st_dev == userFolder.st_dev)
        GTEST_SKIP() << "no second file system to install from";
    host.setUserPlugInsPath(user.path());

    // One that fails its checks goes back where it was, whole.
    QString opened =
        makeBundle(stick.path(), QStringLiteral("Share.brplugin"), QStringLiteral(TEST_PLUGIN_FUTURE));
    Error error;
    bool restart = false;
    EXPECT_FALSE(host.installPluginAtPath(opened, &error, &restart));
    EXPECT_TRUE(QFileInfo::exists(QDir(opened).filePath(QStringLiteral("libplugin.so"))));
    // The attempt leaves no partial copy in the plug-ins folder either, not even a hidden one.
    EXPECT_TRUE(
        QDir(user.path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    // Clears the name, so that a good bundle can be made at the same path.
    QDir(opened).removeRecursively();

    opened = makeBundle(stick.path(), QStringLiteral("Share.brplugin"));
    // Emptied of the refusal above, so a message printed below belongs to this installation.
    error = Error();
    ASSERT_TRUE(host.installPluginAtPath(opened, &error, &restart))
        << error.localizedDescription().toStdString();
    EXPECT_FALSE(QFileInfo::exists(opened));
    const QString installed = QDir(user.path()).filePath(QStringLiteral("Share.brplugin"));
    QFile installedLibrary(QDir(installed).filePath(QStringLiteral("libplugin.so")));
    QFile original(QStringLiteral(TEST_PLUGIN));
    ASSERT_TRUE(installedLibrary.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    // Compared byte by byte, since here the library was copied and a shortened file would still
    // exist.
    EXPECT_EQ(installedLibrary.readAll(), original.readAll());
    EXPECT_EQ(namesOf(host), QStringList({QStringLiteral("Echo"), QStringLiteral("Twitter")}));
    EXPECT_EQ(QDir(user.path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({QStringLiteral("Share.brplugin")}));
}

TEST_F(PluginLoadingTest, AFailedInstallationKeepsTheInstalledBundle) {
    host.setUserPlugInsPath(user.path());
    // Only placed on disk and not loaded by the host: what counts here is that its files survive.
    const QString installed = makeBundle(user.path(), QStringLiteral("Share.brplugin"));
    Error error;
    bool restart = false;
    // The bundle to install is not there to be moved.
    EXPECT_FALSE(host.installPluginAtPath(QDir(user.path()).filePath(QStringLiteral("gone/Share.brplugin")),
                                          &error, &restart));
    EXPECT_FALSE(error.isNull());
    // Nothing was replaced, so no restart is asked for.
    EXPECT_FALSE(restart);
    EXPECT_TRUE(QFileInfo::exists(QDir(installed).filePath(QStringLiteral("libplugin.so"))));

    // A bundle that does not pass its checks never takes the installed one's place, and is left
    // where it was.
    QTemporaryDir downloads;
    const QString opened =
        makeBundle(downloads.path(), QStringLiteral("Share.brplugin"), QStringLiteral(TEST_PLUGIN_FUTURE));
    EXPECT_FALSE(host.installPluginAtPath(opened, &error, &restart));
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Validation of extension „Share“ failed."));
    EXPECT_FALSE(restart);
    EXPECT_TRUE(QFileInfo::exists(QDir(opened).filePath(QStringLiteral("Info.json"))));
    QFile installedLibrary(QDir(installed).filePath(QStringLiteral("libplugin.so")));
    QFile original(QStringLiteral(TEST_PLUGIN));
    ASSERT_TRUE(installedLibrary.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    // Both bundles have a libplugin.so, so its mere existence would not show which of them is in
    // place; the contents do.
    EXPECT_EQ(installedLibrary.readAll(), original.readAll());
    EXPECT_EQ(QDir(user.path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({QStringLiteral("Share.brplugin")}));
}
