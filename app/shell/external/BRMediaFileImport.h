#pragma once

#include "AlertPresenter.h"
#include "Error.h"
#include "Url.h"

#include <QList>

#include <functional>

class BRWindowController;
class CDEpisode;
class QWidget;

// The File menu's media import: an open panel limited to the supported media files, one
// importer per chosen file, and once every file has answered the imported episode is shown in
// the main window, or an alert says why a single file could not be imported.
class BRMediaFileImport {
public:
    using FileChooser = std::function<QList<Url>(QWidget* parent)>;
    // (the episode of the import that answered last, none when that one failed; how many files
    // failed; the error of the first that failed).
    using Completion = std::function<void(CDEpisode* episode, int failures, const Error& error)>;

    // Replaces the open panel (tests).
    static void setFileChooser(FileChooser chooser);
    // Errors are shown through the alerts given (the standard ones by default).
    static void importMediaFiles(BRWindowController* controller,
                                 AlertPresenter& alerts = AlertPresenter::standard());
    // Starts an importer for each supported file; the completion runs once, after all answered.
    static void importFiles(const QList<Url>& files, Completion completion,
                            AlertPresenter& alerts = AlertPresenter::standard());
    // The alert for a single file that could not be imported: a beep, then the alert on the window
    // (application-modal without one), saying what the import found wanting.
    static void alertImportFailed(QWidget* window, const Error& error,
                                  AlertPresenter& alerts = AlertPresenter::standard());
    // Reveals the episode a file was imported into; without one, the subscriptions list.
    static void showImportedEpisode(BRWindowController* controller, CDEpisode* episode);
};
