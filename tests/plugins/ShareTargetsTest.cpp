/*
 * Loads the built plug-in bundles into a real sharing host, and drives single services directly to
 * see what each one hands to the outside: an address for the browser, arguments for a mail program
 * or text for the clipboard. The direct tests pass episodes and feeds as plain maps and read the
 * result from an Outcome, whose handler counts the completions. BrowserStandIn takes over the
 * address schemes for the whole process, so it has to exist before a service opens anything. Tests
 * that write settings create a TempHome first.
 */
#include "BRBrowserSharingServices.h"
#include "BRSharingManager.h"
#include "BRSystemSharingServices.h"
#include "ShareTargetsTestSupport.h"
#include "TempHome.h"
#include "UserDefaults.h"
#include "Wait.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sharetargetstest;

namespace {

// Stands in for the web browser: records what the desktop was asked to open.
class BrowserStandIn : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by the slot's name, so open has to stay a slot taking one QUrl. The
    // schemes javascript and file are claimed as well: an address a service should have held back
    // then shows up in the record instead of reaching the desktop.
    BrowserStandIn() {
        for (const char* scheme : {"http", "https", "javascript", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }
    // The registration is process-wide and names this object, so it must end with it; later
    // openings go to the desktop again.
    ~BrowserStandIn() override {
        for (const char* scheme : {"http", "https", "javascript", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }
    // In the order of opening, so comparing the whole list also catches one opening too many.
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url; }
};

} // namespace

TEST(ShareTargetsPluginTest, TheBuiltBundleLoadsIntoTheHostAndGroupsItsServicesInMenus) {
    TempHome home;
    // Has to exist before the plug-ins load, because a service registers its sign-in with whatever
    // store is the shared one at that moment.
    MemoryAccountStore store;
    BRSharingManager host;
    // The second path is the user's plug-in folder; left empty, only the built bundle contributes
    // services.
    host.loadPlugins({QStringLiteral(SHARETARGETS_BUNDLE), {}});
    QStringList names;
    // The names are compared unsorted, so the order in which the bundle offers its services is
    // part of what is tested.
    for (QObject* service : host.services()) {
        names << BRSharingManager::service(service)->name();
        // Switched on explicitly, so that the menu below lists these nine whatever their default
        // is.
        host.setEnabled(true, service);
    }
    EXPECT_EQ(names, QStringList({"Twitter", "App.net", "Clipboard", "Mail", "Browser", "Web Playback",
                                  "Pocket", "Readability", "Instapaper"}));
    // Pocket registered its sign-in with the shared store.
    EXPECT_EQ(store.configurations.value(QStringLiteral("Pocket")).redirectURL,
              QUrl(QStringLiteral("brimlet:///oauth/token/pocket")));

    // The Tipjar bundle brings Flattr, the last group of the menus.
    Error error;
    ASSERT_TRUE(host.loadPluginsAtPath(QStringLiteral(TIPJAR_BUNDLE), &error))
        << error.toString().toStdString();
    // Services loaded later are appended, so the newcomer is the last one.
    EXPECT_EQ(BRSharingManager::service(host.services().last())->name(), QStringLiteral("Flattr"));

    // Every service brings a logo of its own: a mark cut out of an opaque face (so a tinted
    // copy still shows it), clear corners.
    QList<QImage> logos;
    for (QObject* object : host.services()) {
        const QImage logo = BRSharingManager::service(object)->logo();
        const QString name = BRSharingManager::service(object)->name();
        // The size is asserted, not just expected, because the pixel reads below need their
        // coordinates to lie inside the image.
        ASSERT_EQ(logo.size(), QSize(64, 64)) << name.toStdString();
        EXPECT_EQ(qAlpha(logo.pixel(0, 0)), 0) << name.toStdString();
        // A point near the left edge at half height, outside the middle square that is searched
        // for the mark.
        const QRgb face = logo.pixel(8, 32);
        EXPECT_EQ(qAlpha(face), 255) << name.toStdString();
        bool marked = false;
        // Looks for one fully transparent pixel with x and y from 16 to 47. The flag stands in
        // both loop conditions, so the first hit ends both loops.
        for (int x = 16; x < 48 && !marked; ++x)
            for (int y = 16; y < 48 && !marked; ++y)
                marked = qAlpha(logo.pixel(x, y)) == 0;
        EXPECT_TRUE(marked) << name.toStdString();
        // QImage compares by content, so two services sharing the same picture fail here even if
        // each loaded its own copy.
        EXPECT_FALSE(logos.contains(logo)) << name.toStdString();
        logos << logo;
    }

    // The caller owns the returned menu. An empty group list asks for all groups.
    std::unique_ptr<QMenu> menu(host.sharingMenuForGroups({}, BRSharingManager::ShareEpisode));
    QStringList titles;
    for (QAction* item : menu->actions())
        titles << (item->isSeparator() ? QStringLiteral("-") : item->text());
    // Sorted by group and then by title, not by loading order: "Play in Browser" stands before
    // "Show in Browser" although Browser was loaded before Web Playback.
    EXPECT_EQ(titles, QStringList({"Play in Browser", "Show in Browser", "-", "Add to Instapaper",
                                   "Add to Pocket", "Add to Readability", "-", "Post on App.net…",
                                   "Post on Twitter…", "-", "Copy Link", "Send Email…", "-", "Flattr this"}));
}

// The position is given in seconds and written as hours, minutes and seconds with a fraction: 3725
// is 1 * 3600 + 2 * 60 + 5 and becomes 01:02:05.0. Hours run on past a day, so 90000 gives
// 25:00:00.0, and a fraction takes three digits, so 1.25 ends in 01.250. A missing position counts
// as zero, and an episode without any address gives an empty one.
TEST(BrowserServicesTest, PlayInBrowserPutsThePositionIntoTheAddress) {
    struct Case {
        QVariantMap episode;
        QString expected;
    };
    const QUrl link(QStringLiteral("https://show.example/ep/1"));
    // Ends in "&" because the time is appended as it is: a deep link has to bring its own "?" or
    // "&".
    const QUrl deep(QStringLiteral("https://player.example/e/1?x=1&"));
    const Case cases[] = {
        {{{"linkURL", link}}, "https://show.example/ep/1#t=00:00:00.0"},
        {{{"linkURL", link}, {"position", 3725}}, "https://show.example/ep/1#t=01:02:05.0"},
        {{{"linkURL", link}, {"position", 59}}, "https://show.example/ep/1#t=00:00:59.0"},
        {{{"linkURL", link}, {"position", 86399}}, "https://show.example/ep/1#t=23:59:59.0"},
        {{{"linkURL", link}, {"position", 90000}}, "https://show.example/ep/1#t=25:00:00.0"},
        {{{"linkURL", link}, {"position", 1.25}}, "https://show.example/ep/1#t=00:00:01.250"},
        // The deep link takes the time directly, even beside a plain link.
        {{{"linkURL", link}, {"deeplinkURL", deep}, {"position", 61}},
         "https://player.example/e/1?x=1&t=00:01:01.0"},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BRListenOnWebSharingService::playerURL(c.episode).toString(), c.expected)
            << c.expected.toStdString();
}

TEST(BrowserServicesTest, OnlyWebPagesAreOfferedAndOpened) {
    BrowserStandIn browser;
    BRShowInBrowserSharingService show;
    BRListenOnWebSharingService play;
    // Enough for playing but not for showing, which needs the episode's own web page.
    const QVariantMap deepOnly{{"deeplinkURL", QUrl(QStringLiteral("https://player.example/e/1?"))}};
    EXPECT_TRUE(play.canShareEpisode(deepOnly));
    EXPECT_FALSE(show.canShareEpisode(deepOnly));
    EXPECT_FALSE(show.canShareFeed({}));
    EXPECT_FALSE(show.canShareLink(QUrl(QStringLiteral("javascript:alert(1)"))));
    EXPECT_FALSE(show.canShareFeed({{"linkURL", QUrl(QStringLiteral("file:///etc/passwd"))}}));

    Outcome outcome;
    show.shareEpisode({{"linkURL", QUrl(QStringLiteral("https://show.example/ep/1"))}}, {},
                      outcome.handler());
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.success);
    // Without a position the player starts at zero, which is still written into the address.
    play.shareEpisode(deepOnly, {}, outcome.handler());
    // A link that is no web page is not opened, and the share fails without an error.
    show.shareLink(QUrl(QStringLiteral("file:///etc/passwd")), {}, {}, outcome.handler());
    // Each of the three shares completed once. The other fields of the outcome hold the last
    // report, that of the file link, so the earlier successes do not show through.
    EXPECT_EQ(outcome.calls, 3);
    EXPECT_FALSE(outcome.success);
    EXPECT_TRUE(outcome.error.isNull());
    EXPECT_EQ(browser.opened, QList<QUrl>({QUrl(QStringLiteral("https://show.example/ep/1")),
                                           QUrl(QStringLiteral("https://player.example/e/1?t=00:00:00.0"))}));
}

TEST(SystemServicesTest, TwitterOpensTheWebIntentWithTheTitleAndTheLinkEscaped) {
    TempHome home;
    BrowserStandIn browser;
    UserDefaults::standardUserDefaults().setString(QStringLiteral("TwitterIntentURL"),
                                                   QStringLiteral("https://intent.example/tweet"));
    BRTwitterSharingService twitter;
    Outcome outcome;
    // The episode has no link of its own, so the service falls back on the one of its feed.
    const QVariantMap episode{
        {"title", QStringLiteral("Q&A #3 = 100%")},
        {"feed", QVariantMap{{"linkURL", QUrl(QStringLiteral("https://show.example/?a=1&b=2"))}}}};
    twitter.shareEpisode(episode, {}, outcome.handler());
    // A feed without a web page: the title alone.
    twitter.shareFeed({{"title", QStringLiteral("Show")}}, {}, outcome.handler());
    ASSERT_EQ(browser.opened.size(), 2);
    // Fully encoded, since the default form of a QUrl decodes some escapes and could hide a
    // missing one. Unescaped, the "&" in "Q&A" would end the text parameter and the "#" would cut
    // off the rest as a fragment.
    EXPECT_EQ(
        browser.opened[0].toString(QUrl::FullyEncoded),
        QStringLiteral(
            "https://intent.example/"
            "tweet?text=Q%26A%20%233%20%3D%20100%25&url=https%3A%2F%2Fshow.example%2F%3Fa%3D1%26b%3D2"));
    // Without a link the url parameter is left out altogether rather than sent empty.
    EXPECT_EQ(browser.opened[1].toString(QUrl::FullyEncoded),
              QStringLiteral("https://intent.example/tweet?text=Show"));
    EXPECT_EQ(outcome.calls, 2);
    EXPECT_TRUE(outcome.success);
}

TEST(SystemServicesTest, EmailRunsTheMailProgramWithArgumentsNotACommandLine) {
    TempHome home;
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("args"));
    // Plays the mail program: it writes each argument followed by "|", so the record shows where
    // one argument ends and the next begins.
    const QString script = dir.filePath(QStringLiteral("mail"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Written aside and moved in, so that the file appears complete.
    file.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done > \"" + record.toUtf8() +
               ".part\" && mv \"" + record.toUtf8() + ".part\" \"" + record.toUtf8() + "\"\n");
    // Closed before it is run: the text must be on disk, and Linux refuses to execute a file that
    // is still open for writing.
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    UserDefaults::standardUserDefaults().setString(QStringLiteral("EmailCommand"), script);

    BREmailSharingService mail;
    Outcome outcome;
    // In a shell this title would run touch and id and break the quoting. The file "pwned" in the
    // current folder would give that away, so its absence is checked below.
    const QString title = QStringLiteral("$(touch pwned); `id` \"x\"");
    mail.shareFeed({{"title", title},
                    {"linkURL", QUrl(QStringLiteral("https://show.example/"))},
                    {"sourceURL", QUrl(QStringLiteral("https://show.example/feed.xml"))}},
                   {}, outcome.handler());
    // The completion has come by the time shareFeed returns, while the program may still be
    // running; its record has to be waited for.
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(outcome.success);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(record); }));
    QFile recorded(record);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    // The title arrives as one argument, untouched. The body is one argument too, with the web
    // page and the feed address on two lines.
    EXPECT_EQ(QString::fromUtf8(recorded.readAll()),
              QStringLiteral("--utf8|--subject|") + title +
                  QStringLiteral("|--body|https://show.example/\nhttps://show.example/feed.xml|"));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("pwned"))));

    // No mail program: a failure with an error, reported once.
    UserDefaults::standardUserDefaults().setString(QStringLiteral("EmailCommand"),
                                                   dir.filePath(QStringLiteral("none")));
    mail.shareLink(QUrl(QStringLiteral("https://show.example/")), {}, {}, outcome.handler());
    ASSERT_TRUE(waitUntil([&] { return outcome.calls == 2; }));
    EXPECT_FALSE(outcome.success);
    EXPECT_FALSE(outcome.error.isNull());
    // Runs what is still queued, so that a second report would be counted.
    runPendingEvents();
    EXPECT_EQ(outcome.calls, 2);
}

TEST(SystemServicesTest, CopyLinkPutsTitleAndLinkOnTheClipboard) {
    BRClipboardSharingService clipboard;
    Outcome outcome;
    // The link again comes from the feed, as the episode has none.
    clipboard.shareEpisode(
        {{"title", QStringLiteral("Episode")},
         {"feed", QVariantMap{{"linkURL", QUrl(QStringLiteral("https://show.example/"))}}}},
        {}, outcome.handler());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Episode\nhttps://show.example/"));
    EXPECT_TRUE(outcome.success);
}

#include "ShareTargetsTest.moc"
