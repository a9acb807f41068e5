#pragma once

#include <QHash>
#include <QList>
#include <QObject>

class ArrayController;
class BRWindowController;
class CDEpisode;
class ManagedObject;

// The main window's selection: how a selection in the shown source pane reaches the episode list,
// the show-notes pane and the sharing host; the selection remembered across launches; revealing
// an episode.
class BRWindowSelection : public QObject {
    Q_OBJECT
public:
    explicit BRWindowSelection(BRWindowController* window);

    // Follows the panes' selections from here on; the lists pane lists the store's lists.
    void installSelectionObservers();
    // Passes the shown source's selection on; save: remembers it for the next launch.
    void updateInterfaceAfterSelectionChanged(bool save);
    void restoreSelection();
    // The source's feed selected, and a tenth of a second later the episode selected, scrolled to
    // and focused.
    void showEpisode(CDEpisode* episode);
    // The selected episodes of the shown source's episode list (none with no source shown).
    QList<CDEpisode*> selectedEpisodes() const;
    static QList<CDEpisode*> selectedEpisodes(ArrayController* episodes);

Q_SIGNALS:
    // The selection was passed on (also when it did not change).
    void selectionApplied();

private:
    BRWindowController* m_window;
    bool m_updatingSelection = false;
    QHash<ArrayController*, QList<ManagedObject*>> m_seenSelections;
};
