#pragma once

#include "BRMainViewController.h"
#include "BRWindowPorts.h"
#include "CommandTarget.h"

#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

template <class Responder> class BRCommandTable;
class BREpisodeServices;
class ArrayController;
class BRTableSortHeaderView;
class CDEpisode;
class QAction;
class QLabel;
class QMenu;
class QTableView;
class QToolButton;

// The base of the main window's episode tables: the array controller whose arranged objects are
// the rows, the sort header, the count label, the tools button and the episode context menu with
// its validation and commands. Subclasses supply the array controller and the table's delegate
// behaviour. Main thread only, except the file copies of the export command.
class BREpisodesViewController : public BRMainViewController, public CommandTarget {
    Q_OBJECT
public:
    explicit BREpisodesViewController(const BRWindowPorts& ports, QObject* parent = nullptr);
    ~BREpisodesViewController() override;

    QTableView* tableView() const;
    BRTableSortHeaderView* sortHeaderView() const;
    QLabel* bottomBarLabel() const;
    QToolButton* modifyItemButton() const;

    // Made by createArrayController on the first read.
    ArrayController* episodesArrayController();
    void setEpisodesArrayController(ArrayController* controller);

    // A new context menu; each item's object name is its action ("playSelection:" ...).
    QMenu* menu();
    void tools(QWidget* sender);
    // The rows a command acts on: a context-clicked row outside the selection alone, else the
    // selected rows.
    QList<int> clickedRows() const;
    // The row under a context click (-1: none); the table's context-menu handling sets it.
    void setContextClickedRow(int row) { m_contextClickedRow = row; }
    // The commands of the context menu are the controller's commands for the main menu too: an item
    // names its command by its routed action or, in the context menu, by its object name.
    bool respondsToAction(const QString& action) const override;
    void performAction(const QString& action, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;
    // The key of a context-menu command, for the main menu's item of the same command.
    static QKeySequence shortcutForAction(const QString& action);
    // The episodes a validated item acts on.
    static QList<CDEpisode*> representedEpisodes(const QAction* item);
    // Runs the item's command.
    void perform(QAction* item);

    // Commands; all but the last three act on the item's represented episodes.
    void playSelection(QAction* sender);
    void prependToUpNextSelection(QAction* sender);
    void prependReverseToUpNextSelection(QAction* sender);
    void appendToUpNextSelection(QAction* sender);
    void appendReverseToUpNextSelection(QAction* sender);
    void markAsPlayedSelection(QAction* sender);
    void markAsUnplayedSelection(QAction* sender);
    void markAsFavoriteSelection(QAction* sender);
    void unmarkFavoriteSelection(QAction* sender);
    virtual void deleteSelection(QAction* sender);
    void downloadSelection(QAction* sender);
    void deleteFileSelection(QAction* sender);
    void exportFileSelection(QAction* sender);
    void showInFinderSelection(QAction* sender);
    void markAllAsPlayed(QAction* sender);
    void markAllAsUnplayed(QAction* sender);
    void deleteAllPlayed(QAction* sender);

    // Plays the episode of a double-clicked row.
    void tableViewDoubleClickedRowAtIndex(int row);

    // Removes each episode's file, takes it out of every manual list and archives it; one save.
    void archiveEpisodes(const QList<CDEpisode*>& episodes);
    static QString menuEpisodeTitleForEpisode(CDEpisode* episode);

    // The export's destination choice; tests replace the panels. An empty answer cancels.
    using SavePathChooser = std::function<QString(const QString& proposedName)>;
    using FolderChooser = std::function<QString()>;
    void setExportChoosers(SavePathChooser savePath, FolderChooser folder);
    // Called with the destinations that could not be written when an export ends.
    void setExportFinishedHandler(std::function<void(const QStringList& failed)> handler) {
        m_exportFinished = std::move(handler);
    }
    // Shows a file in the desktop's file manager and calls `failed` when none could show it;
    // tests replace the desktop's.
    using FileRevealer = std::function<void(const QString& path, std::function<void()> failed)>;
    void setFileRevealer(FileRevealer revealer) { m_revealFile = std::move(revealer); }

protected:
    // The services the window's owner handed down.
    const BRWindowPorts& ports() const { return m_ports; }
    QWidget* loadView() override;
    virtual ArrayController* createArrayController();
    QList<CDEpisode*> arrangedEpisodes();
    void exportEpisodes(const QList<CDEpisode*>& episodes);
    // The attributes the sort header offers: date, duration, last played, last downloaded.
    static const QStringList& sortAttributes();
    // Offers them in the sort header, or none (a list in its own order).
    void offerSortAttributes(bool offered);
    // Once the table shows the array controller: their selections stay one, and the rows redraw as
    // downloads progress.
    void bindTableToArrayController();

private:
    void syncTableSelection();
    void markEpisodes(const QList<CDEpisode*>& episodes, bool consumed, bool onlyChanged);
    void setCountedTitle(QAction* item, qsizetype kept, qsizetype clicked, const QString& plain,
                         const QString& one, const QString& many);
    static const BRCommandTable<BREpisodesViewController>& commands();
    // The episodes a command acts on: those of the clicked rows.
    QList<CDEpisode*> clickedEpisodes();
    // Enables the item for the clicked episodes the test keeps, titled by their number.
    bool validateCounted(QAction* item, bool (*keep)(BREpisodeServices*, CDEpisode*), const char* plain,
                         const char* one, const char* many);
    // Enables the item for the clicked episodes as the action asks.
    bool validateClicked(QAction* item, const QString& action);

    BRWindowPorts m_ports;
    QPointer<QTableView> m_tableView;
    QPointer<BRTableSortHeaderView> m_sortHeaderView;
    QPointer<QLabel> m_bottomBarLabel;
    QPointer<QToolButton> m_modifyItemButton;
    QPointer<ArrayController> m_arrayController;
    int m_contextClickedRow = -1;
    bool m_syncingSelection = false;
    SavePathChooser m_chooseSavePath;
    FolderChooser m_chooseFolder;
    std::function<void(const QStringList&)> m_exportFinished;
    FileRevealer m_revealFile;
};
