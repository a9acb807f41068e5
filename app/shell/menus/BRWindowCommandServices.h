#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class BRPlayerWindowHandle;
class QWidget;

// What the window commands ask of the windows and sheets other subsystems own, and of the main
// window: its filter set and its controller's file commands. A show that answers false had nothing
// to show.
class BRWindowCommandServices {
public:
    virtual ~BRWindowCommandServices() = default;

    virtual void showPreferences() = 0;
    // Begins the directory sheet on the window, on its address page with the feed URL when one is
    // given; done runs when it ends. False: no sheet.
    virtual bool beginDirectorySheet(QWidget* window, const QUrl& feedURL, std::function<void()> done) = 0;
    // Shows the about box (made once, kept while open).
    virtual void showAboutBox() = 0;
    virtual bool gettingStartedCanBeDisplayed() = 0;
    virtual void showGettingStarted() = 0;
    // A new player window of that name, or none while the player windows are not built.
    virtual std::unique_ptr<BRPlayerWindowHandle> makePlayerWindow(const QString& name) = 0;
    virtual bool previewPanelVisible() = 0;
    virtual void togglePreviewPanel() = 0;
    virtual bool isShowingDownloads() = 0;
    virtual void showDownloads() = 0;

    virtual void setFilterSetName(const QString& name) = 0;
    virtual void performWindowCommand(const QString& action) = 0;
};
