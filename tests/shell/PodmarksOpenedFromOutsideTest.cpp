/*
 * Opens a bookmark file in a launched application through openURLs() and checks how many bookmarks
 * are stored and what the note tells the user. Each opening waits for the note, reads it and
 * closes it, so the next opening cannot pick up the old one. The same file is opened twice to show
 * that known bookmarks are not added again.
 */
#include "SubscriptionFixture.h"

#include "BRAppDelegate.h"
#include "BRCrashGuard.h"
#include "BRUpdateChecker.h"
#include "BRWindowController.h"
#include "CDBookmark.h"
#include "RecordingShellServices.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QUrl>

using namespace feedtest;

namespace {

// Hidden boxes are skipped, so a note that was closed but still exists is not found again.
QMessageBox* importNote() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget);
            box && box->objectName() == QLatin1String("importedBookmarksNote") && box->isVisible())
            return box;
    return nullptr;
}

class PodmarksOpenedFromOutsideTest : public SubscriptionTest {
protected:
    qsizetype storedBookmarks() {
        return context()->fetch<CDBookmark>(FetchRequest(QStringLiteral("Bookmark"))).size();
    }
    // Opens the file as the file manager or a second launch does and waits for the import's note.
    QString openFromOutside(BRAppDelegate& application, const QString& path) {
        application.openURLs({QUrl::fromLocalFile(path).toString()});
        QMessageBox* note = nullptr;
        // The condition also stores the box it finds, which saves a second search.
        EXPECT_TRUE(waitUntil([&] { return (note = importNote()) != nullptr; }));
        if (!note)
            return {};
        // The note comes once the bookmarks are in and saved.
        EXPECT_FALSE(context()->hasChanges());
        // Copied before closing, since the box may be deleted by the time the pending events have
        // run.
        const QString text = note->text();
        note->close();
        runPendingEvents();
        return text;
    }
};

TEST_F(PodmarksOpenedFromOutsideTest, AFileOpenedTwiceGivesEachBookmarkOnceAndSavesThem) {
    const QString path = home->filePath(QStringLiteral("marks.xpff"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One episode with two marks, at 10 seconds and at 12 minutes.
    file.write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<podmarks version=\"1.0\">\n"
        "\t<episode title=\"Ep\" guid=\"g1\">\n\t\t<source title=\"Show\" url=\"http://127.0.0.1:9/feed\" "
        "/>\n"
        "\t\t<mark title=\"Intro\" time=\"00:00:10\" />\n\t\t<mark title=\"Talk\" time=\"00:12:00\" />\n"
        "\t</episode>\n</podmarks>\n");
    file.close();

    RecordingShellServices services;
    services.gettingStarted = false;
    BRCrashGuard crashGuard;
    BRUpdateChecker updateChecker;
    BRAppDelegate::Options options;
    options.trayIcon = options.networkMonitor = options.interfaceHandlers = false;
    BRAppDelegate application(services, crashGuard, updateChecker, options);
    application.launch();
    ASSERT_TRUE(waitUntil([&] { return application.windowController() != nullptr; }));

    // Taken after the launch, so only saves from the import can raise the count.
    const int savesBefore = saves;
    EXPECT_EQ(openFromOutside(application, path), QStringLiteral("2 bookmarks were added."));
    EXPECT_EQ(storedBookmarks(), 2);
    EXPECT_GT(saves, savesBefore);

    // The second opening still shows a note, and the store stays at two.
    EXPECT_EQ(openFromOutside(application, path), QStringLiteral("No new bookmarks were added."));
    EXPECT_EQ(storedBookmarks(), 2);
}

} // namespace
