#pragma once

#include "BRSubscriptionTableView.h"

#include <QHash>

#include <functional>

class BRPlaylistTableCellView;
class CDList;

// The lists table: a source list whose rows hold list cells, with the lists' episode counts,
// in-place renaming of manual lists, and a word to the source column's drop target when a drag
// leaves it or ends over it (so the column can show the subscriptions again).
class BRPlaylistsTableView : public BRSubscriptionTableView {
    Q_OBJECT
public:
    explicit BRPlaylistsTableView(QWidget* parent = nullptr);

    BRPlaylistTableCellView* playlistCellForRow(int row) const;
    // The counts the rows show (a list not named shows none).
    void setEpisodeCounts(const QHash<const CDList*, qint64>& counts);

    // Edits a manual list's name over the row's name field: Return or leaving the field takes it
    // (an empty one is refused), Escape keeps the old one. A smart list starts no editing.
    void editColumn(int row) { editRow(row); }
    QLineEdit* nameEditor() const { return fieldEditor(); }
    CDList* editedList() const;
    // Called with the list after a new name was taken.
    void setNameChangedHandler(std::function<void(CDList*)> handler) { m_nameChanged = std::move(handler); }

    void signalDraggingExited();

protected:
    BRSourceTableCellView* newCellView() const override;
    void updateCellView(BRSourceTableCellView* cell, ManagedObject* object) override;
    void refreshCellView(BRSourceTableCellView* cell) override;
    void nameEditingEnded(ManagedObject* object, bool taken) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    QHash<const CDList*, qint64> m_counts;
    std::function<void(CDList*)> m_nameChanged;
};
