// The main window's file commands: subscriptions and bookmarks out to files and mail and back.
#include "SubscriptionFixture.h"

#include "BRActivityManager.h"
#include "BRMainWindow.h"
#include "BROPMLFileImport.h"
#include "BRWindowController.h"
#include "CDBookmark.h"
#include "Podmarks.h"
#include "StoreLists.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>

using namespace feedtest;
using Response = LoopbackHttpServer::Response;

namespace {

const QDateTime kDay(QDate(2024, 3, 10), QTime(12, 0));

// A file that cannot be opened reads as empty, so a missing export shows up as a failed comparison
// with the expected text.
QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A window controller whose file dialogs answer with a set path and whose mail is recorded.
class WindowFileCommandsTest : public SubscriptionTest {
protected:
    // The controller is made after the base fixture is set up and released before it is torn down,
    // so it exists only while the fixture's store does.
    void SetUp() override {
        SubscriptionTest::SetUp();
        controller = std::make_unique<BRWindowController>();
        // Each request is noted as mode and extension, for example "save opml". An empty
        // chosenPath plays the user cancelling: the request is still noted, but the callback is
        // not called.
        controller->fileCommands()->setFileChooser([this](BRWindowFileCommands::FileDialogMode mode,
                                                          const QString& extension,
                                                          std::function<void(const QString&)> chosen) {
            asked << QStringLiteral("%1 %2").arg(
                mode == BRWindowFileCommands::FileDialogMode::Save ? "save" : "open", extension);
            if (!chosenPath.isEmpty())
                chosen(chosenPath);
        });
        // The contents are read at the moment of hand-over, because a later mail may overwrite the
        // file at the same path.
        controller->fileCommands()->setMailComposer([this](const QString& path) {
            mailed << path;
            mailedContents << contents(path);
            return true;
        });
        controller->fileCommands()->setOPMLImportHandler(
            [](const QString& fileURL, std::function<void()> completion) {
                BROPMLFileImport::importOPMLFileAtURL(fileURL, std::move(completion));
            });
    }
    void TearDown() override {
        controller.reset();
        SubscriptionTest::TearDown();
    }

    // The episode hash is computed from the feed address and the guid, so bookmarks with different
    // guids belong to different episodes. Nothing is saved here; a test that needs the bookmark in
    // the store calls save() itself.
    void addBookmark(const QString& guid, double position) {
        auto* bookmark = context()->insert<CDBookmark>(QStringLiteral("Bookmark"));
        bookmark->setFeedURL(Url(QStringLiteral("http://127.0.0.1:9/feed")));
        bookmark->setEpisodeGuid(guid);
        bookmark->setEpisodeHash(BREpisode::objectHashFor(bookmark->feedURL(), guid));
        bookmark->setPosition(position);
        bookmark->setTitle(QStringLiteral("At %1").arg(position));
        manager()->listStore()->addBookmark(bookmark);
    }
    // Counts by a fresh fetch on the context, not through the list store's own listing.
    qsizetype storedBookmarks() {
        return context()->fetch<CDBookmark>(FetchRequest(QStringLiteral("Bookmark"))).size();
    }

    std::unique_ptr<BRWindowController> controller;
    QString chosenPath;
    QStringList asked, mailed;
    QList<QByteArray> mailedContents;
};

TEST_F(WindowFileCommandsTest, ExportedSubscriptionsImportBack) {
    CDFeed* first = subscribe(server.url(QStringLiteral("/a")), {{"1", kDay}}, QStringLiteral("First"));
    CDFeed* second = subscribe(server.url(QStringLiteral("/b")), {{"1", kDay}}, QStringLiteral("Second"));
    ASSERT_TRUE(first && second);

    // A cancelled dialog writes nothing.
    controller->fileCommands()->exportOPML();
    // The dialog was asked for although chosenPath is still empty, which is the cancelled case.
    EXPECT_EQ(asked, QStringList{QStringLiteral("save opml")});
    chosenPath = home->filePath(QStringLiteral("out.opml"));
    controller->fileCommands()->exportOPML();
    // The list's time stamps may be a second apart; everything else is the same.
    const QRegularExpression stamps(QStringLiteral("<date(Created|Modified)>[^<]*</date(Created|Modified)>"));
    // Both sides lose their creation and modification elements, so a second passing between export
    // and comparison makes no difference.
    EXPECT_EQ(QString::fromUtf8(contents(chosenPath)).remove(stamps),
              QString::fromUtf8(subscriptions->opmlData()).remove(stamps));

    // Only the second feed is dropped. The import then meets one feed that is still subscribed and
    // one that it has to bring back.
    subscriptions->unsubscribeFeed(second);
    runPendingEvents();
    // The import has to fetch /b, so an answer is put in place first.
    server.setResponse(
        QStringLiteral("/b"),
        Response::ok(rss(QStringLiteral("Second"), {{"1", kDay}, {"2", kDay}}), "application/rss+xml"));
    controller->fileCommands()->importOPML();
    EXPECT_EQ(asked.last(), QStringLiteral("open opml"));
    // The import works in the background; an empty activity list marks its end.
    ASSERT_TRUE(waitUntil([] { return BRActivityManager::sharedManager()->activities().isEmpty(); }));
    CDFeed* back = manager()->feedWithSourceURL(server.url(QStringLiteral("/b")));
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->subscribed());
    // The import must leave the subscription that was there all along as it was. The request log
    // covers the whole test, so the check after this one also shows that subscribe() itself made
    // no request to /a.
    EXPECT_TRUE(manager()->feedWithSourceURL(server.url(QStringLiteral("/a")))->subscribed());
    // The feed still subscribed is not fetched again.
    EXPECT_TRUE(server.requests(QStringLiteral("/a")).isEmpty());
}

TEST_F(WindowFileCommandsTest, MailAttachesAFileWrittenWholeToAPrivateFolder) {
    subscribe(server.url(QStringLiteral("/a")), {{"1", kDay}}, QStringLiteral("First"));
    controller->fileCommands()->sendOPMLAsEmail();
    controller->fileCommands()->sendOPMLAsEmail();
    // Checked as an assertion because the entries are indexed below.
    ASSERT_EQ(mailed.size(), 2);
    EXPECT_EQ(mailed[0], mailed[1]); // the same file, overwritten
    const QFileInfo attachment(mailed[0]);
    EXPECT_EQ(attachment.fileName(), QStringLiteral("Brimlet Subscriptions.opml"));
    EXPECT_EQ(attachment.absolutePath(), BRWindowFileCommands::mailAttachmentFolder());
    // In the user's own cache, not a shared temporary name.
    EXPECT_TRUE(attachment.absolutePath().startsWith(home->path() + QLatin1Char('/')));
    // Masks out the owner's bits: the folder may have any rights for its owner, but none of the
    // four group and other bits may be set.
    EXPECT_EQ(QFileInfo(attachment.absolutePath()).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                   QFileDevice::WriteOther),
              QFileDevice::Permissions());
    // The second mail overwrote the first one's file, so its contents must be the complete
    // document with nothing left over from before.
    EXPECT_EQ(mailedContents[1], subscriptions->opmlData());

    // Bookmarks go out under a file name of their own, so they do not replace the subscriptions
    // file.
    controller->fileCommands()->sendXPFFAsEmail();
    ASSERT_EQ(mailed.size(), 3);
    EXPECT_EQ(QFileInfo(mailed[2]).fileName(), QStringLiteral("Brimlet Bookmarks.xpff"));

    // A file that cannot be written is never handed to the mail program.
    QFile::remove(mailed[0]);
    // A folder under the file's exact name makes the write fail whatever the user's rights are.
    // The number of mails must then stay at three.
    ASSERT_TRUE(QDir().mkpath(mailed[0])); // a folder where the file goes
    controller->fileCommands()->sendOPMLAsEmail();
    EXPECT_EQ(mailed.size(), 3);
}

TEST_F(WindowFileCommandsTest, BookmarksExportAndImport) {
    // The two bookmarks have different guids and so belong to two episodes; the full export must
    // hold both.
    addBookmark(QStringLiteral("one"), 10);
    addBookmark(QStringLiteral("two"), 5);
    manager()->save();

    chosenPath = home->filePath(QStringLiteral("marks.xpff"));
    controller->fileCommands()->exportXPFF();
    EXPECT_EQ(asked, QStringList{QStringLiteral("save xpff")});
    const QByteArray all = contents(chosenPath);
    // The space after the tag name keeps a longer element name that starts the same way from being
    // counted.
    EXPECT_EQ(all.count("<mark "), 2);
    // No episode selected: no file to write, and the user is told why.
    controller->window(); // the note is a sheet on it
    controller->fileCommands()->exportItemXPFF();
    // Still the one request from the full export: no dialog opens when there is nothing to write.
    EXPECT_EQ(asked.size(), 1);
    auto* nothing = controller->window()->findChild<QMessageBox*>(QStringLiteral("noBookmarksNote"));
    ASSERT_NE(nothing, nullptr);
    EXPECT_EQ(nothing->text(), QStringLiteral("The selected episodes have no bookmarks to export."));
    delete nothing;
    // The mail gets a document without bookmarks.
    controller->fileCommands()->sendItemXPFFAsEmail();
    // Unlike the export, mailing with no episode selected still goes ahead, with a document that
    // has no marks in it.
    ASSERT_EQ(mailed.size(), 1);
    EXPECT_EQ(mailedContents[0].count("<mark "), 0);

    // The extension is right but the contents are not, so the import has to judge the file by what
    // is in it.
    const QString notMarks = home->filePath(QStringLiteral("notes.xpff"));
    QFile notes(notMarks);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("just some notes\n");
    notes.close();
    // The import command takes the text of a file URL, not a plain path.
    const QString exported = QUrl::fromLocalFile(chosenPath).toString();
    controller->window(); // the notes are sheets on it
    // The cases share one store and depend on their order. Two bookmarks are stored at first, so
    // the first import adds 0. The second case removes both and the import adds 2, and the third
    // finds those 2 again and adds 0. The unreadable files must still complete and show the same
    // note as an import that found nothing new.
    const struct {
        const char* name;
        QString url;
        bool removeStoredFirst;
        qsizetype added;
        QString note;
    } cases[] = {
        {"the exported file, its bookmarks stored", exported, false, 0, "No new bookmarks were added."},
        {"the exported file, its bookmarks removed", exported, true, 2, "2 bookmarks were added."},
        {"the exported file again", exported, false, 0, "No new bookmarks were added."},
        {"not a podmarks document", QUrl::fromLocalFile(notMarks).toString(), false, 0,
         "No new bookmarks were added."},
        {"a missing file", QUrl::fromLocalFile(home->filePath(QStringLiteral("missing.xpff"))).toString(),
         false, 0, "No new bookmarks were added."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.removeStoredFirst) {
            for (CDBookmark* bookmark :
                 context()->fetch<CDBookmark>(FetchRequest(QStringLiteral("Bookmark"))))
                manager()->removeBookmark(bookmark);
        }
        // Counted after the removal, so in the second case the difference is 2 - 0 and not 2 - 2.
        const qsizetype before = storedBookmarks();
        int completions = 0;
        controller->fileCommands()->importXPFFFileAtURL(c.url, [&] { ++completions; });
        ASSERT_TRUE(waitUntil([&] { return completions > 0; }));
        // Lets a wrongly repeated completion arrive before the count is compared with one.
        runPendingEvents();
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(storedBookmarks() - before, c.added);
        EXPECT_FALSE(context()->hasChanges()); // saved before the completion
        auto* note = controller->window()->findChild<QMessageBox*>(QStringLiteral("importedBookmarksNote"));
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->text(), c.note);
        // The note is looked up by its object name. Left in place, it would be found again in the
        // next round and hide a missing new one.
        delete note;
    }
}

TEST_F(WindowFileCommandsTest, CloseHidesShowNotesFirstThenTheWindow) {
    CDFeed* feed = subscribe(server.url(QStringLiteral("/a")), {{"1", kDay}}, QStringLiteral("First"));
    BRMainWindow* window = controller->window();
    window->show();
    controller->showEpisode(feed->episodes().value(0));
    // The show notes appear some time after the call; their close button becoming visible is the
    // sign that they are up.
    ASSERT_TRUE(waitUntil([&] { return !controller->showNotesWindowButtonHidden(); }));
    controller->performClose();
    // The first close takes effect over the event loop, hence the wait, and must leave the window
    // itself open. The second close finds no show notes and hides the window at once.
    EXPECT_TRUE(waitUntil([&] { return controller->showNotesWindowButtonHidden(); }));
    EXPECT_TRUE(window->isVisible());
    controller->performClose();
    EXPECT_FALSE(window->isVisible());
}

} // namespace
