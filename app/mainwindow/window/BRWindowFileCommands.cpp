/*
 * Carries out the window's import, export and mail commands for OPML and podmarks data. Imports
 * and exports go through chooseFile, whose dialog returns at once and continues in a callback when
 * a path is picked. The mail forms skip the dialog: sendAsEmail writes the attachment first and
 * then starts the composer. Handlers set from outside can replace the dialog and the composer,
 * while the OPML importer has no default. A failed write ends in an alert that does not block the
 * caller.
 */
#include "BRWindowFileCommands.h"

#include "BRWindowController.h"

#include "ArrayController.h"
#include "AtomicFile.h"
#include "BRFeedEpisodesViewController.h"
#include "BRListedEpisodesViewController.h"
#include "BRMainWindow.h"
#include "BRWindowSelection.h"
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

// The middle word is localized, so the attachment's name varies with the user's language; only the
// extension is fixed.
QString subscriptionsMailFileName() {
    return QStringLiteral("Brimlet %1.opml").arg(ls(QStringLiteral("Subscriptions")));
}
QString bookmarksMailFileName() {
    return QStringLiteral("Brimlet %1.xpff").arg(ls(QStringLiteral("Bookmarks")));
}

// True means that the process was started, not that a mail was composed: the detached program's
// exit status is never seen here.
bool composeMailWithXdgEmail(const QString& attachmentPath) {
    // An argument list: the file name never passes through a shell.
    return QProcess::startDetached(QStringLiteral("xdg-email"), {QStringLiteral("--attach"), attachmentPath});
}

} // namespace

BRWindowFileCommands::BRWindowFileCommands(BRWindowController* window) : QObject(window), m_window(window) {}

// Null is a valid parent for the alerts: before the window is loaded they open as windows of their
// own.
QWidget* BRWindowFileCommands::alertParent() const {
    return m_window->isWindowLoaded() ? m_window->window() : nullptr;
}

// Creates the folder on demand and returns its path. The results of creating it and of setting its
// permissions are not passed on, so a caller learns of trouble only when its write into the folder
// fails.
QString BRWindowFileCommands::mailAttachmentFolder() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // When the platform names no cache location, the folder is placed directly in the home
    // directory.
    const QString folder =
        QDir(base.isEmpty() ? QDir::homePath() : base).filePath(QStringLiteral("Mail Attachments"));
    QDir().mkpath(folder);
    // Set at every call, so a folder that already existed gets the same owner-only permissions.
    // The execute bit is needed to reach files inside a directory.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

bool BRWindowFileCommands::writeFileAtomically(const QString& path, const QByteArray& data) {
    return AtomicFile::write(path, data);
}

void BRWindowFileCommands::reportFileError(const QString& path) {
    // A window-modal alert that does not hold up the caller.
    auto* alert =
        new QMessageBox(QMessageBox::Warning, ls(QStringLiteral("The file could not be written.")),
                        ls(QStringLiteral("The file could not be written.")), QMessageBox::Ok, alertParent());
    alert->setInformativeText(QDir::toNativeSeparators(path));
    // The alert is on the heap and nothing else keeps it, so closing it must also delete it.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
}

// The callback runs later, after this method has returned, when the dialog is used. Whatever it
// needs must therefore be captured by value or live as long as this object.
void BRWindowFileCommands::chooseFile(FileDialogMode mode, const QString& extension,
                                      std::function<void(const QString& path)> chosen) {
    // A chooser that was set takes over the whole request, including the duty to call back only
    // when a path was picked.
    if (m_fileChooser) {
        m_fileChooser(mode, extension, std::move(chosen));
        return;
    }
    auto* dialog = new QFileDialog(m_window->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setDirectory(QDir::homePath());
    dialog->setNameFilter(QStringLiteral("*.%1").arg(extension));
    // A name typed without an extension gets this one: "shows" with "opml" becomes "shows.opml".
    dialog->setDefaultSuffix(extension);
    if (mode == FileDialogMode::Save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setFileMode(QFileDialog::AnyFile);
    } else {
        dialog->setAcceptMode(QFileDialog::AcceptOpen);
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    // The signal comes only when a file is accepted, which is why cancelling needs no code. With
    // this object as the context, the connection ends if the object is destroyed while the dialog
    // is open.
    connect(dialog, &QFileDialog::fileSelected, this, [chosen = std::move(chosen)](const QString& path) {
        if (!path.isEmpty())
            chosen(path);
    });
    dialog->open();
}

void BRWindowFileCommands::importOPML() {
    chooseFile(FileDialogMode::Open, QStringLiteral("opml"), [this](const QString& path) {
        if (m_opmlImport)
            m_opmlImport(QUrl::fromLocalFile(path).toString(), {});
        else
            qCWarning(lcMainWindow).noquote() << QStringLiteral("opml import: no importer");
    });
}

void BRWindowFileCommands::exportOPML() {
    chooseFile(FileDialogMode::Save, QStringLiteral("opml"), [this](const QString& path) {
        // The data is produced once the path is known, so the file reflects the subscriptions at
        // that moment rather than when the command was chosen. A missing manager is reported like
        // a failed write.
        SubscriptionManager* manager = SubscriptionManager::sharedSubscriptionManager();
        if (!manager || !writeFileAtomically(path, manager->opmlData()))
            reportFileError(path);
    });
}

void BRWindowFileCommands::sendOPMLAsEmail() {
    SubscriptionManager* manager = SubscriptionManager::sharedSubscriptionManager();
    if (manager)
        sendAsEmail(subscriptionsMailFileName(), manager->opmlData());
}

// The attachment's name is the same for each mail of its kind, so a later mail replaces the
// earlier file in the folder. The file stays there after the composer starts, since the mail
// program still has to read it.
void BRWindowFileCommands::sendAsEmail(const QString& fileName, const QByteArray& data) {
    const QString path = QDir(mailAttachmentFolder()).filePath(fileName);
    // Nothing is attached that was not written whole.
    if (!writeFileAtomically(path, data)) {
        reportFileError(path);
        return;
    }
    // A composer that was set is used in place of xdg-email, and its false result leads to the
    // same alert. The alert shows the path, because the written file is still there for the user
    // to attach by hand.
    const bool composing = m_mailComposer ? m_mailComposer(path) : composeMailWithXdgEmail(path);
    if (!composing) {
        qCWarning(lcMainWindow).noquote() << QStringLiteral("no mail program for %1").arg(path);
        auto* alert = new QMessageBox(
            QMessageBox::Warning, ls(QStringLiteral("No mail program could be started.")),
            ls(QStringLiteral("No mail program could be started.")), QMessageBox::Ok, alertParent());
        alert->setInformativeText(QDir::toNativeSeparators(path));
        alert->setAttribute(Qt::WA_DeleteOnClose);
        alert->setWindowModality(Qt::WindowModal);
        alert->open();
    }
}

void BRWindowFileCommands::importXPFF() {
    chooseFile(FileDialogMode::Open, QStringLiteral("xpff"),
               [this](const QString& path) { importXPFFFileAtURL(QUrl::fromLocalFile(path).toString()); });
}

// A URL that is not a local file is logged but not turned away: it goes on as an empty path, so
// the import's callback remains the single place where the result is reported and the completion
// runs.
void BRWindowFileCommands::importXPFFFileAtURL(const QString& fileURL, std::function<void()> completion) {
    const QUrl url(fileURL);
    if (!url.isLocalFile())
        qCWarning(lcMainWindow).noquote() << QStringLiteral("podmarks import can not read %1").arg(fileURL);
    // The import's callback may come after this object is gone. The guarded pointer then skips the
    // note, while the completion, copied into the callback, still runs.
    QPointer<BRWindowFileCommands> self(this);
    ImportXPFFFileAtPath(url.isLocalFile() ? url.toLocalFile() : QString(),
                         [self, completion](qsizetype added, const Error&) {
                             if (self)
                                 self->reportImportedBookmarks(added);
                             if (completion)
                                 completion();
                         });
}

// Zero, one and several have separate sentences, so that each can be translated whole; for
// example, 3 gives "3 bookmarks were added."
void BRWindowFileCommands::reportImportedBookmarks(qsizetype added) {
    const QString text = added == 0   ? ls(QStringLiteral("No new bookmarks were added."))
                         : added == 1 ? ls(QStringLiteral("1 bookmark was added."))
                                      : ls(QStringLiteral("%1 bookmarks were added.")).arg(added);
    // A window-modal note that does not hold up the caller.
    auto* note = new QMessageBox(QMessageBox::Information, ls(QStringLiteral("Import Bookmarks")), text,
                                 QMessageBox::Ok, alertParent());
    note->setObjectName(QStringLiteral("importedBookmarksNote"));
    note->setAttribute(Qt::WA_DeleteOnClose);
    note->setWindowModality(Qt::WindowModal);
    note->open();
}

// The result always holds a set, empty when nothing is selected or there is no pane. That differs
// from nullopt, which the commands for all bookmarks pass to mean no filter. Hashes of the
// selected episodes are collected in a set, so duplicates count once.
std::optional<QSet<QString>> BRWindowFileCommands::selectedEpisodeHashes() const {
    QSet<QString> hashes;
    if (BRFeedEpisodesViewController* pane = m_window->episodesViewController())
        for (CDEpisode* episode : BRWindowSelection::selectedEpisodes(pane->episodesArrayController()))
            hashes.insert(episode->objectHash());
    return hashes;
}

void BRWindowFileCommands::exportXPFF() {
    exportXPFFWithFilterHashes(std::nullopt);
}
void BRWindowFileCommands::exportItemXPFF() {
    const std::optional<QSet<QString>> hashes = selectedEpisodeHashes();
    // Checked before the file dialog opens, so the user is not asked for a name when there is
    // nothing to save.
    if (XPFFBookmarkCountForEpisodeHashes(hashes) == 0) {
        // No file without a bookmark in it.
        auto* note = new QMessageBox(QMessageBox::Information, ls(QStringLiteral("Export Bookmarks")),
                                     ls(QStringLiteral("The selected episodes have no bookmarks to export.")),
                                     QMessageBox::Ok, alertParent());
        note->setObjectName(QStringLiteral("noBookmarksNote"));
        note->setAttribute(Qt::WA_DeleteOnClose);
        note->setWindowModality(Qt::WindowModal);
        note->open();
        return;
    }
    exportXPFFWithFilterHashes(hashes);
}
void BRWindowFileCommands::sendXPFFAsEmail() {
    sendXPFFToMailWithFilterHashes(std::nullopt);
}
void BRWindowFileCommands::sendItemXPFFAsEmail() {
    sendXPFFToMailWithFilterHashes(selectedEpisodeHashes());
}

// The hashes are captured by value because the dialog outlives this call. The choice of episodes
// is thus fixed when the command starts, while their bookmarks are read only once a path is
// picked.
void BRWindowFileCommands::exportXPFFWithFilterHashes(const std::optional<QSet<QString>>& hashes) {
    chooseFile(FileDialogMode::Save, QStringLiteral("xpff"), [this, hashes](const QString& path) {
        if (!writeFileAtomically(path, XPFFDataForEpisodeHashes(hashes)))
            reportFileError(path);
    });
}

void BRWindowFileCommands::sendXPFFToMailWithFilterHashes(const std::optional<QSet<QString>>& hashes) {
    sendAsEmail(bookmarksMailFileName(), XPFFDataForEpisodeHashes(hashes));
}
