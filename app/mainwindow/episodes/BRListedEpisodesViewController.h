#pragma once

#include "BREpisodesViewController.h"
#include "SortDescriptor.h"

#include <QHash>
#include <QPointer>

class BREpisodeFilteringArrayController;
class CDList;
class QMimeData;

// The episode table of the one list selected in the lists pane: a manual list in its own order,
// which rows dragged inside the table change, or a smart list sorted by its stored sort, which the
// sort header changes and writes back. Delete takes episodes out of a manual list and archives
// them in a smart list; a double click plays.
//
// A smart list can hold most of the library: its episodes come from the store already in the
// table's order, as objects that load their values only when a row is drawn.
class BRListedEpisodesViewController : public BREpisodesViewController {
    Q_OBJECT
public:
    explicit BRListedEpisodesViewController(const BRWindowPorts& ports, QObject* parent = nullptr);
    ~BRListedEpisodesViewController() override;

    CDList* list() const { return m_list; }
    void setList(CDList* list);
    bool userAction() const { return m_userAction; }
    void setUserAction(bool on) { m_userAction = on; }

    // The smart list's sort; none for a manual list or no list.
    QList<SortDescriptor> listSortDescriptors() const;

    void tableViewShouldDeleteItemAtRowIndexes(const QList<int>& rows);
    void deleteSelection(QAction* sender) override;

    // Drops of episodes onto the table: only a manual list takes them, between rows (row is the
    // shown row the drop goes above), as a reorder of the list's own episodes.
    Qt::DropAction validateDrop(const QMimeData* data, int& row) const;
    bool acceptDrop(const QMimeData* data, int row);

    // The list's episodes are read again (a change the list announced).
    void reloadContent();

protected:
    ArrayController* createArrayController() override;
    QWidget* loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void removeEpisodes(const QList<CDEpisode*>& episodes);
    void scheduleReload();
    int proposedDropRow(const QPoint& viewportPoint) const;
    // The line between rows where a drop would go; none (-1) hides it.
    void showDropLine(int row);
    std::optional<QList<ManagedObject*>> orderedContent(const QList<SortDescriptor>& order);

    CDList* m_list = nullptr;
    QPointer<QObject> m_listGuard; // the list's context: a list only counts while it lives
    bool m_userAction = false;
    bool m_reloadPending = false;
    QHash<QString, QList<ManagedObject*>> m_orderedContent;
    QPointer<QWidget> m_dropLine;
};
