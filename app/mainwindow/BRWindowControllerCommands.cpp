// The main window controller's file commands: subscriptions and bookmarks through file dialogs and
// mail, and the Close command.

#include "BRWindowController.h"

#include "ArrayController.h"
#include "AtomicFile.h"
#include "BRFeedEpisodesViewController.h"
#include "BRListedEpisodesViewController.h"
#include "BRMainWindow.h"
#include "BRPlaceholderPaneController.h"
#include "BRShowNotesViewController.h"
#include "CDBookmark.h"
#include "CDEpisode.h"
#include "DatabaseManager.h"
#include "Localization.h"
#include "MainWindowLogging.h"
#include "Podmarks.h"
#include "SubscriptionManager.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

namespace {

QString subscriptionsMailFileName() {
    return QStringLiteral("Brimlet %1.opml").arg(ls(QStringLiteral("Subscriptions")));
}
QString bookmarksMailFileName() {
    return QStringLiteral("Brimlet %1.xpff").arg(ls(QStringLiteral("Bookmarks")));
}

// True means that the program was started, not that a mail was written or sent; the process runs
// detached from this one.
bool composeMailWithXdgEmail(const QString& attachmentPath) {
    // An argument list: the file name never passes through a shell.
    return QProcess::startDetached(QStringLiteral("xdg-email"), {QStringLiteral("--attach"), attachmentPath});
}

} // namespace

// Without a cache location the folder is made in the home directory. An existing folder is reused,
// since mkpath also succeeds for one.
QString BRWindowController::mailAttachmentFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    const QString folder =
        QDir(base.isEmpty() ? QDir::homePath() : base).filePath(QStringLiteral("Mail Attachments"));
    QDir().mkpath(folder);
    // Limits the folder to its owner, on each call and so for an existing folder too. A directory
    // needs the execute right to be entered, hence the third flag.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

bool BRWindowController::writeFileAtomically(const QString& path, const QByteArray& data) {
    return AtomicFile::write(path, data);
}

// The loaded test comes first because window() would build the window just to give the alert a
// parent. Without a window the alert stands alone; in both cases it deletes itself when closed.
void BRWindowController::reportFileError(const QString& path) {
    // A window-modal alert that does not hold up the caller.
    auto* alert = new QMessageBox(QMessageBox::Warning, ls(QStringLiteral("The file could not be written.")),
                                  ls(QStringLiteral("The file could not be written.")), QMessageBox::Ok,
                                  isWindowLoaded() ? window() : nullptr);
    alert->setInformativeText(QDir::toNativeSeparators(path));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
}

// Returns before the user has chosen. The callback runs later with the path, or not at all when
// the dialog is cancelled, so callers put all work that needs the path inside it.
void BRWindowController::chooseFile(FileDialogMode mode, const QString& extension,
                                    std::function<void(const QString& path)> chosen) {
    // A chooser that has been set replaces the dialog altogether and takes over the callback; the
    // window is then not built here.
    if (m_fileChooser) {
        m_fileChooser(mode, extension, std::move(chosen));
        return;
    }
    auto* dialog = new QFileDialog(window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setDirectory(QDir::homePath());
    dialog->setNameFilter(QStringLiteral("*.%1").arg(extension));
    // Completes a name typed without a suffix: "list" becomes "list.opml".
    dialog->setDefaultSuffix(extension);
    if (mode == FileDialogMode::Save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    // The controller is the connection's context object, so the connection ends with it and the
    // callbacks, which capture the controller, can't run after its destruction.
    connect(dialog, &QFileDialog::fileSelected, this, [chosen = std::move(chosen)](const QString& path) {
        if (!path.isEmpty())
            chosen(path);
    });
    dialog->open();
}

void BRWindowController::importOPML() {
    // The importer takes a URL string, so the chosen path is turned into a file URL first.
    chooseFile(FileDialogMode::Open, QStringLiteral("opml"), [this](const QString& path) {
        if (m_opmlImport)
            m_opmlImport(QUrl::fromLocalFile(path).toString(), {});
        else
            qCWarning(lcMainWindow).noquote() << QStringLiteral("opml import: no importer");
    });
}

void BRWindowController::exportOPML() {
    chooseFile(FileDialogMode::Save, QStringLiteral("opml"), [this](const QString& path) {
        // The data is built after the choice of a file, so it holds the subscriptions of that
        // moment. The null test stands first in the condition, and a missing manager is reported
        // like a failed write.
        SubscriptionManager* manager = SubscriptionManager::sharedSubscriptionManager();
        if (!manager || !writeFileAtomically(path, manager->opmlData()))
            reportFileError(path);
    });
}

void BRWindowController::sendOPMLAsEmail() {
    SubscriptionManager* manager = SubscriptionManager::sharedSubscriptionManager();
    if (manager)
        sendAsEmail(subscriptionsMailFileName(), manager->opmlData());
}

// Writes the attachment to the cache folder, then opens a mail with it. The file is left in place
// afterwards, because a detached mail program may read it long after this method has returned.
void BRWindowController::sendAsEmail(const QString& fileName, const QByteArray& data) {
    // The names are fixed per kind of export, so a later mail of the same kind replaces the
    // earlier file.
    const QString path = QDir(mailAttachmentFolder()).filePath(fileName);
    // Nothing is attached that was not written whole.
    if (!writeFileAtomically(path, data)) {
        reportFileError(path);
        return;
    }
    // A composer that has been set is used instead of xdg-email; its result is read the same way,
    // false leading to the alert.
    const bool composing = m_mailComposer ? m_mailComposer(path) : composeMailWithXdgEmail(path);
    if (!composing) {
        qCWarning(lcMainWindow).noquote() << QStringLiteral("no mail program for %1").arg(path);
        auto* alert =
            new QMessageBox(QMessageBox::Warning, ls(QStringLiteral("No mail program could be started.")),
                            ls(QStringLiteral("No mail program could be started.")), QMessageBox::Ok,
                            isWindowLoaded() ? window() : nullptr);
        // Shows where the attachment lies; it has been written by now and can still be attached by
        // hand.
        alert->setInformativeText(QDir::toNativeSeparators(path));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        alert->open();
    }
}

void BRWindowController::importXPFF() {
    chooseFile(FileDialogMode::Open, QStringLiteral("xpff"),
               [this](const QString& path) { importXPFFFileAtURL(QUrl::fromLocalFile(path).toString()); });
}

// Takes any URL string, but reads local files only. For another URL an empty path still goes to
// the importer, so the outcome arrives through the same callback and not by a second route here.
void BRWindowController::importXPFFFileAtURL(const QString& fileURL, std::function<void()> completion) {
    const QUrl url(fileURL);
    if (!url.isLocalFile())
        qCWarning(lcMainWindow).noquote() << QStringLiteral("podmarks import can not read %1").arg(fileURL);
    // The import may end after the controller is gone. The guarded pointer then skips the note,
    // while the completion, copied into the callback, still runs.
    QPointer<BRWindowController> self(this);
    ImportXPFFFileAtPath(url.isLocalFile() ? url.toLocalFile() : QString(),
                         [self, completion](qsizetype added, const Error&) {
                             if (self)
                                 self->reportImportedBookmarks(added);
                             if (completion)
                                 completion();
                         });
}

void BRWindowController::reportImportedBookmarks(qsizetype added) {
    // Whole sentences for none, one and several, so that each can be translated by itself. The
    // number is put in after the translation: 3 gives "3 bookmarks were added."
    const QString text = added == 0   ? ls(QStringLiteral("No new bookmarks were added."))
                         : added == 1 ? ls(QStringLiteral("1 bookmark was added."))
                                      : ls(QStringLiteral("%1 bookmarks were added.")).arg(added);
    // A window-modal note that does not hold up the caller.
    auto* note = new QMessageBox(QMessageBox::Information, ls(QStringLiteral("Import Bookmarks")), text,
                                 QMessageBox::Ok, isWindowLoaded() ? window() : nullptr);
    note->setObjectName(QStringLiteral("importedBookmarksNote"));
    note->setAttribute(Qt::WA_DeleteOnClose);
    note->setWindowModality(Qt::WindowModal);
    note->open();
}

// With nothing selected the result is an empty set, not nullopt. The two differ: nullopt is what
// the commands for all bookmarks pass on, as no filter at all.
std::optional<QSet<QString>> BRWindowController::selectedEpisodeHashes() const {
    QSet<QString> hashes;
    if (m_episodesViewController)
        for (CDEpisode* episode : selectedEpisodes(m_episodesViewController->episodesArrayController()))
            hashes.insert(episode->objectHash());
    return hashes;
}

void BRWindowController::exportXPFF() {
    exportXPFFWithFilterHashes(std::nullopt);
}
void BRWindowController::exportItemXPFF() {
    exportXPFFWithFilterHashes(selectedEpisodeHashes());
}
void BRWindowController::sendXPFFAsEmail() {
    sendXPFFToMailWithFilterHashes(std::nullopt);
}
void BRWindowController::sendItemXPFFAsEmail() {
    sendXPFFToMailWithFilterHashes(selectedEpisodeHashes());
}

void BRWindowController::exportXPFFWithFilterHashes(const std::optional<QSet<QString>>& hashes) {
    // The hashes are copied into the callback, so the selection counts as it was when the command
    // was given, even if it changes while the dialog is open. The bookmark data itself is read
    // after the choice.
    chooseFile(FileDialogMode::Save, QStringLiteral("xpff"), [this, hashes](const QString& path) {
        if (!writeFileAtomically(path, XPFFDataForEpisodeHashes(hashes)))
            reportFileError(path);
    });
}

void BRWindowController::sendXPFFToMailWithFilterHashes(const std::optional<QSet<QString>>& hashes) {
    sendAsEmail(bookmarksMailFileName(), XPFFDataForEpisodeHashes(hashes));
}

// The pane has no closed state of its own. Clearing the selection of the shown source's episode
// list makes the selection observer update the pane, which then falls back to the selected feed or
// to nothing.
void BRWindowController::closeShowNotes() {
    ArrayController* episodes = nullptr;
    if (m_showsSubscriptions && m_episodesViewController)
        episodes = m_episodesViewController->episodesArrayController();
    else if (m_showsPlaylists && m_listedEpisodesViewController)
        episodes = m_listedEpisodesViewController->episodesArrayController();
    if (episodes)
        episodes->setSelectedObjects({});
}

// Close works in two steps: with an episode in the notes pane it clears that episode, and the next
// Close, finding none, closes the window.
void BRWindowController::performClose() {
    if (showNotesWindowButtonHidden())
        performCloseWindow();
    else
        closeShowNotes();
}

void BRWindowController::performCloseWindow() {
    // The test keeps a window that was never built from being built just to be closed.
    if (isWindowLoaded())
        window()->close();
}
