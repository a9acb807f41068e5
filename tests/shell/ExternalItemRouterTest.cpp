/*
 * Checks how URLs and files from outside are sorted and passed on, with no window, importer or
 * plugin loader behind the router. The router calls a recording host and a fake sharing host; both
 * write what they were asked into text logs, which the tests compare in order. Imports are held
 * back as callbacks in pending, so a test decides when and in which order they finish, and can see
 * when the router replies to a batch. Flags in the fixture set what the router is told about the
 * window, the sheet and the user's consent.
 */
#include "BRExternalItemRouter.h"
#include "BRSharingHost.h"
#include "Error.h"
#include "Url.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// With fails set, an install fills in the error and returns false without touching
// restartRequired. Otherwise it succeeds, and replaced says whether a restart is asked for.
struct FakeSharingHost : BRSharingHost {
    QStringList log;
    bool fails = false, replaced = false;
    void handleOAuthCallbackURL(const Url& url) override {
        log << QStringLiteral("oauth ") + url.absoluteString();
    }
    bool installPluginAtPath(const QString& path, Error* error, bool* restartRequired) override {
        log << QStringLiteral("install ") + path;
        if (fails) {
            *error = Error(kBrimletErrorDomain, 0, QStringLiteral("broken bundle"));
            return false;
        }
        *restartRequired = replaced;
        return true;
    }
};

// Declared early because the host refers to the fixture while the fixture creates the host. The
// host's methods are defined after the fixture, where its members are known.
class ExternalItemRouterTest;

// Records what routing asked for in the fixture's log; imports complete when the test says so.
class RecordingHost : public BRExternalItemRouter::Host {
public:
    explicit RecordingHost(ExternalItemRouterTest& test) : t(test) {}
    bool hasMainWindow() const override;
    bool isDirectorySheetUp() const override;
    void openDirectory(const QString& url) override;
    void importOPML(const QString& fileURL, std::function<void()> done) override;
    void importXPFF(const QString& path, std::function<void()> done) override;
    void importMediaFile(const QString& path,
                         std::function<void(bool, CDEpisode*, const Error&)> done) override;
    void showEpisode(CDEpisode* e) override;
    bool confirmPluginInstall(const QString& name) override;
    bool confirmQuitAfterPluginReplacement() override;
    void quit() override;
    void presentError(const Error& e) override;
    void alertMediaImportFailed(const Error&) override;

private:
    ExternalItemRouterTest& t;
};

class ExternalItemRouterTest : public ::testing::Test {
    // The host reads and writes the fixture's protected members.
    friend class RecordingHost;

protected:
    void SetUp() override {
        // The router owns the recording host but gets only a pointer to the sharing host, which is
        // declared before the router and therefore outlives it.
        router = std::make_unique<BRExternalItemRouter>(std::make_unique<RecordingHost>(*this), &host);
    }
    // Replies are gathered in a list, which shows both a missing reply and a second one. A reply
    // may come during this call or later, from a pending import.
    void open(const QStringList& paths) {
        router->openFiles(paths, [this](BRExternalItemRouter::Reply r) { replies << r; });
    }

    FakeSharingHost host;
    bool window = true, sheetUp = false, install = true;
    QStringList log;
    // Each entry finishes one import when called, in whatever order the test takes them.
    QList<std::function<void()>> pending;
    QList<BRExternalItemRouter::Reply> replies;
    std::unique_ptr<BRExternalItemRouter> router;
};

bool RecordingHost::hasMainWindow() const {
    return t.window;
}
bool RecordingHost::isDirectorySheetUp() const {
    return t.sheetUp;
}
void RecordingHost::openDirectory(const QString& url) {
    t.log << QStringLiteral("directory ") + url;
}
void RecordingHost::importOPML(const QString& fileURL, std::function<void()> done) {
    t.log << QStringLiteral("opml ") + fileURL;
    t.pending << std::move(done);
}
void RecordingHost::importXPFF(const QString& path, std::function<void()> done) {
    t.log << QStringLiteral("xpff ") + path;
    t.pending << std::move(done);
}
void RecordingHost::importMediaFile(const QString& path,
                                    std::function<void(bool, CDEpisode*, const Error&)> done) {
    t.log << QStringLiteral("media ") + path;
    // The result is fixed here: no success, no episode and a blank error. So every media import in
    // these tests finds no podcast.
    t.pending << [done] { done(false, nullptr, Error()); };
}
void RecordingHost::showEpisode(CDEpisode* e) {
    // A null episode stands for the subscriptions list.
    t.log << (e ? QStringLiteral("show episode") : QStringLiteral("show list"));
}
bool RecordingHost::confirmPluginInstall(const QString& name) {
    t.log << QStringLiteral("confirm ") + name;
    return t.install;
}
bool RecordingHost::confirmQuitAfterPluginReplacement() {
    t.log << QStringLiteral("restart?");
    return true;
}
void RecordingHost::quit() {
    t.log << QStringLiteral("quit");
}
void RecordingHost::presentError(const Error& e) {
    t.log << QStringLiteral("error ") + e.localizedDescription();
}
void RecordingHost::alertMediaImportFailed(const Error&) {
    t.log << QStringLiteral("media alert");
}

TEST_F(ExternalItemRouterTest, UrlsAreRoutedOnTheirTextAsGiven) {
    const struct {
        const char* in;
        const char* directory; // empty: a sign-in redirect
    } cases[] = {
        {"feed://host/rss", "http://host/rss"},
        {"https://host/rss", "https://host/rss"},
        {"pcast://https://host/rss", "https://host/rss"},
        {"pcast://http://Host/F?a=%20", "http://Host/F?a=%20"},
        {"itpc:host/rss", "http:host/rss"},
        {"HTTPS://host/rss", "http://host/rss"},
        {"brimlet://other.example/oauth/token/adn", "http://other.example/oauth/token/adn"},
        {"brimlet:///oauth/token/adn", ""},
        {"brimlet://LocalHost/oauth/token/pocket", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // Both logs are emptied for each case, since the checks compare them whole.
        log.clear();
        host.log.clear();
        router->handleExternalURL(QString::fromUtf8(c.in));
        if (*c.directory) {
            EXPECT_EQ(log, QStringList{QStringLiteral("directory ") + QString::fromUtf8(c.directory)});
            EXPECT_TRUE(host.log.isEmpty());
        } else {
            EXPECT_TRUE(log.isEmpty());
            EXPECT_EQ(host.log, QStringList{QStringLiteral("oauth ") + QString::fromUtf8(c.in)});
        }
    }
}

TEST_F(ExternalItemRouterTest, BeforeTheWindowOnlyTheLastUrlIsKeptAndAnOpenDirectoryDropsThem) {
    window = false;
    router->handleExternalURL(QStringLiteral("feed://one/rss"));
    router->handleExternalURL(QStringLiteral("brimlet:///oauth/token/adn")); // not kept: handled at once
    router->handleExternalURL(QStringLiteral("feed://two/rss"));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(host.log.size(), 1);
    window = true;
    router->mainWindowDidAppear();
    // The second call must add nothing: the kept URL is used up by the first.
    router->mainWindowDidAppear();
    EXPECT_EQ(log, QStringList{QStringLiteral("directory http://two/rss")});

    sheetUp = true;
    // The URL that comes while the sheet is up is dropped, not put off, so "three" is missing even
    // after the sheet has closed.
    router->handleExternalURL(QStringLiteral("feed://three/rss"));
    sheetUp = false;
    router->handleExternalURL(QStringLiteral("feed://four/rss"));
    EXPECT_EQ(log, (QStringList{QStringLiteral("directory http://two/rss"),
                                QStringLiteral("directory http://four/rss")}));
}

TEST_F(ExternalItemRouterTest, ABatchRepliesOnceAfterItsSlowestImport) {
    // Four kinds in one batch: two imports that stay pending, a plugin that is installed during
    // the call, and a text file that leaves no trace in either log. The upper-case ending is still
    // recognised as OPML.
    open({QStringLiteral("/f/List.OPML"), QStringLiteral("/f/Share.brplugin"),
          QStringLiteral("/f/marks.xpff"), QStringLiteral("/f/notes.txt")});
    EXPECT_EQ(log, (QStringList{QStringLiteral("opml file:///f/List.OPML"), QStringLiteral("confirm Share"),
                                QStringLiteral("xpff /f/marks.xpff")}));
    EXPECT_EQ(host.log, QStringList{QStringLiteral("install /f/Share.brplugin")});
    EXPECT_TRUE(replies.isEmpty());
    // Takes the xpff import first, although it began last. The reply must wait for the OPML import
    // as well.
    pending.takeLast()();
    EXPECT_TRUE(replies.isEmpty());
    pending.takeLast()();
    EXPECT_EQ(replies, QList<BRExternalItemRouter::Reply>{BRExternalItemRouter::ReplySuccess});

    replies.clear();
    // With nothing to import there is nothing to wait for, so the reply is there as soon as the
    // call returns, and it is a success.
    open({QStringLiteral("/f/notes.txt")});
    EXPECT_EQ(replies, QList<BRExternalItemRouter::Reply>{BRExternalItemRouter::ReplySuccess});
}

TEST_F(ExternalItemRouterTest, OneMediaFileThatFindsNoPodcastAlertsAndFailsButAmongOthersIsQuiet) {
    open({QStringLiteral("/f/talk.mp3")});
    pending.takeFirst()();
    // The list is shown before the alert, and the lone failure also decides the reply.
    EXPECT_EQ(log, (QStringList{QStringLiteral("media /f/talk.mp3"), QStringLiteral("show list"),
                                QStringLiteral("media alert")}));
    EXPECT_EQ(replies, QList<BRExternalItemRouter::Reply>{BRExternalItemRouter::ReplyFailure});

    log.clear();
    replies.clear();
    open({QStringLiteral("/f/a.m4a"), QStringLiteral("/f/b.mp4")});
    // Both imports fail just as the single one did, but in a batch that leads to neither an alert
    // nor a failure reply.
    pending.takeFirst()();
    pending.takeFirst()();
    EXPECT_FALSE(log.contains(QStringLiteral("media alert")));
    EXPECT_EQ(replies, QList<BRExternalItemRouter::Reply>{BRExternalItemRouter::ReplySuccess});
}

TEST_F(ExternalItemRouterTest, PluginInstallAsksFirstReportsFailuresAndOffersToQuitAfterAReplacement) {
    install = false;
    open({QStringLiteral("/f/A.brplugin")});
    // Refusing the question keeps the sharing host from being called at all.
    EXPECT_TRUE(host.log.isEmpty());

    install = true;
    host.fails = true;
    log.clear();
    open({QStringLiteral("/f/A.brplugin")});
    // A failed install shows the host's error and does not go on to the restart question.
    EXPECT_EQ(log, (QStringList{QStringLiteral("confirm A"), QStringLiteral("error broken bundle")}));

    host.fails = false;
    host.replaced = true;
    log.clear();
    open({QStringLiteral("/f/A.brplugin")});
    EXPECT_EQ(log,
              (QStringList{QStringLiteral("confirm A"), QStringLiteral("restart?"), QStringLiteral("quit")}));
    // Three batches, three replies: refused, failed and installed ones each got exactly one.
    EXPECT_EQ(replies.size(), 3);

    // Without a sharing host the user is told, instead of nothing happening.
    router = std::make_unique<BRExternalItemRouter>(std::make_unique<RecordingHost>(*this), nullptr);
    log.clear();
    open({QStringLiteral("/f/A.brplugin")});
    // Asserted, not just expected, because the next line reads the second entry.
    ASSERT_EQ(log.size(), 2);
    EXPECT_TRUE(log[1].startsWith(QStringLiteral("error ")));
}

} // namespace
