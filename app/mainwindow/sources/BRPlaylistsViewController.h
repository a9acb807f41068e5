#pragma once

#include "BRSourceListViewController.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>

#include <optional>

template <class Responder> class BRCommandTable;
class ArrayController;
class BRPlaylistsTableView;
class BRSmartPlaylistSheetController;
class CDList;
class CDPlaylist;
class ManagedObject;

// The main window's source pane while it shows lists: every manual and smart list in the user's
// order (or by name or episode count), adding lists and smart lists, renaming manual lists in
// place, editing a smart list in its sheet, deleting, reordering by drag, and episodes dropped
// onto a manual list (copied, or moved out of the manual list they came from with Shift held).
class BRPlaylistsViewController : public BRSourceListViewController {
    Q_OBJECT
public:
    explicit BRPlaylistsViewController(QObject* parent = nullptr);
    ~BRPlaylistsViewController() override;

    BRPlaylistsTableView* tableView();
    // The store's lists; made with the view.
    ArrayController* listsArrayController();
    BRSmartPlaylistSheetController* smartPlaylistSheetController() const;

    // The menus, built anew (the caller owns them) and validated.
    QMenu* addMenu();
    QMenu* menu() override;
    void add(QWidget* sender);

    // Commands.
    CDPlaylist* addPlaylist();
    void addSmartPlaylist();
    void editSelection(const QList<CDList*>& lists);
    void renameSelection(const QList<CDList*>& lists);
    void deleteSelection(const QList<CDList*>& lists);
    void listTitleChanged();
    void tableViewAnimationDidFinish();

    // The episode counts the rows show, read again from the store (after changes that can move
    // them, at most once a second while they keep coming).
    void updateEpisodeCounts();

    // CommandTarget.
    bool respondsToAction(const QString& action) const override;
    void performAction(const QString& action, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;

    // Table delegate and data source.
    bool tableViewShouldDeleteItemAtRowIndexes(QAbstractItemView* tableView, const QList<int>& rows) override;
    QMimeData* pasteboardWriterForRow(int row) override;
    Qt::DropAction validateDrop(const QMimeData* data, int& row, DropOperation& operation) override;
    // Answers false when an episode was dropped onto the list it came from.
    bool acceptDrop(const QMimeData* data, int row, DropOperation operation) override;

    // Shift, held while dropping, moves episodes out of the manual list they came from. Tests set
    // the modifiers; otherwise the keyboard's current ones.
    void setDropModifiersForTesting(std::optional<Qt::KeyboardModifiers> modifiers) {
        m_modifiers = modifiers;
    }

protected:
    QWidget* loadView() override;

private:
    static const BRCommandTable<BRPlaylistsViewController>& commands();
    void scheduleCountUpdate();
    bool moveHeld() const;
    bool acceptListDrop(const QMimeData* data, int row);
    bool acceptEpisodeDrop(const QMimeData* data, int row);
    void beginSheet(BRSmartPlaylistSheetController* sheet, bool edit);

    QPointer<BRPlaylistsTableView> m_tableView;
    ArrayController* m_listsArrayController = nullptr;
    QPointer<BRSmartPlaylistSheetController> m_smartPlaylistSheetController;
    std::optional<Qt::KeyboardModifiers> m_modifiers;
    bool m_countUpdatePending = false;
    QElapsedTimer m_sinceCountUpdate;
};
