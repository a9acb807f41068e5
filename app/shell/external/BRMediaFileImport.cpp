#include "BRMediaFileImport.h"

#include "AlertPresenter.h"
#include "BRMainWindow.h"
#include "BRMediaFileImporter.h"
#include "BRWindowController.h"
#include "CDEpisode.h"
#include "Localization.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>

#include <memory>

namespace {

BRMediaFileImport::FileChooser& chooser() {
    static BRMediaFileImport::FileChooser fileChooser;
    return fileChooser;
}

QList<Url> chooseFiles(QWidget* parent) {
    QStringList patterns;
    for (const QString& extension : SupportedMediaFileExtensions())
        patterns << QStringLiteral("*.") + extension;
    QFileDialog dialog(parent, ls(QStringLiteral("Import Media Files")));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilter(ls(QStringLiteral("Media Files")) + QStringLiteral(" (") + patterns.join(u' ') +
                         u')');
    // The extensions are matched in any letter case ("EPISODE.MP3").
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    QList<Url> files;
    if (dialog.exec() == QDialog::Accepted)
        for (const QString& path : dialog.selectedFiles())
            files.append(Url::fromLocalFile(path));
    return files;
}

} // namespace

void BRMediaFileImport::setFileChooser(FileChooser fileChooser) {
    chooser() = std::move(fileChooser);
}

void BRMediaFileImport::importFiles(const QList<Url>& files, Completion completion, AlertPresenter& alerts) {
    struct Progress {
        int outstanding = 0;
        int failures = 0;
        CDEpisode* episode = nullptr;
        Error error;
        Completion completion;
    };
    auto progress = std::make_shared<Progress>();
    progress->completion = std::move(completion);
    QList<std::shared_ptr<BRMediaFileImporter>> importers;
    for (const Url& file : files)
        if (std::shared_ptr<BRMediaFileImporter> importer =
                MediaFileImporterForURL(file, [alerts = &alerts](const Error& error) {
                    alerts->presentError(error, QApplication::activeWindow());
                }))
            importers.append(importer);
    progress->outstanding = int(importers.size());
    if (importers.isEmpty()) {
        if (progress->completion)
            progress->completion(nullptr, 0, Error());
        return;
    }
    for (const std::shared_ptr<BRMediaFileImporter>& importer : importers) {
        importer->startImporting([progress](bool success, CDEpisode* episode, const Error& error) {
            // The episode of the import that finishes last is revealed, none when it failed.
            progress->episode = success ? episode : nullptr;
            if (!success) {
                ++progress->failures;
                if (progress->error.isNull())
                    progress->error = error;
            }
            if (--progress->outstanding == 0 && progress->completion)
                progress->completion(progress->episode, progress->failures, progress->error);
        });
    }
}

void BRMediaFileImport::importMediaFiles(BRWindowController* controller, AlertPresenter& alerts) {
    QWidget* parent = controller && controller->isWindowLoaded() ? controller->window() : nullptr;
    const QList<Url> files = chooser() ? chooser()(parent) : chooseFiles(parent);
    if (files.isEmpty())
        return;
    const qsizetype count = files.size();
    QPointer<QWidget> window(parent);
    importFiles(
        files,
        [controller = QPointer<BRWindowController>(controller), window, count,
         alerts = &alerts](CDEpisode* episode, int failures, const Error& error) {
            if (count == 1 && failures == 1)
                alertImportFailed(window, error, *alerts);
            else
                showImportedEpisode(controller, episode);
        },
        alerts);
}

void BRMediaFileImport::showImportedEpisode(BRWindowController* controller, CDEpisode* episode) {
    if (!controller)
        return;
    if (episode)
        controller->showEpisode(episode);
    else
        controller->setShowsSubscriptions(true);
}

void BRMediaFileImport::alertImportFailed(QWidget* window, const Error& error, AlertPresenter& alerts) {
    QApplication::beep();
    Alert alert;
    alert.messageText = ls(QStringLiteral("Media file can not be imported."));
    alert.informativeText = ls(QStringLiteral(
        "The file is missing metadata information that is needed to find the corresponding podcast."));
    if (!error.recoverySuggestion().isEmpty())
        alert.informativeText += QStringLiteral("\n\n") + error.recoverySuggestion();
    alert.buttons = {ls(QStringLiteral("OK"))};
    alerts.present(alert, window);
}
