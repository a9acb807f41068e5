#pragma once

#include "BRMainSplitView.h"
#include "BRWindowPorts.h"

#include <QObject>

class BRFeedEpisodesViewController;
class BRListedEpisodesViewController;
class BRMainViewController;
class BRPlaylistsViewController;
class BRShowNotesViewController;
class BRSourceListDropTargetView;
class BRSubscriptionsViewController;
class QWidget;

// The main window's three panes: the pane controllers, the split view that holds them with its
// limits and remembered frames, and the shown source (the subscriptions with their episodes or
// the lists with theirs; dragging onto the source pane shows the lists for the drag).
class BRWindowPanes : public QObject, public BRSplitViewDelegate {
    Q_OBJECT
public:
    // The pane controllers talk through `ports` (their owner keeps what they point to alive).
    explicit BRWindowPanes(const BRWindowPorts& ports, QObject* parent = nullptr);

    BRSubscriptionsViewController* sourcesViewController() const { return m_sourcesViewController; }
    BRFeedEpisodesViewController* episodesViewController() const { return m_episodesViewController; }
    BRListedEpisodesViewController* listedEpisodesViewController() const {
        return m_listedEpisodesViewController;
    }
    BRPlaylistsViewController* playlistsViewController() const { return m_playlistsViewController; }
    BRShowNotesViewController* showNotesViewController() const { return m_showNotesViewController; }

    // Makes the split view and the source pane's drop target in the content view.
    void build(QWidget* contentView);
    BRMainSplitView* splitView() const { return m_splitView; }
    BRSourceListDropTargetView* sourceListView() const { return m_sourceListView; }
    QWidget* episodeListView() const;
    QWidget* showNotesView() const;
    // Puts the panes of the shown source and the show notes in place.
    void placePanes();
    // The pane frames of the last launch (all three or none).
    void restoreSplitViewFrames();
    // From here on the pane frames the user sets are kept for the next launch.
    void setRemembersFrames(bool remembers) { m_remembersFrames = remembers; }
    // Takes the shown panes' views out of the window before it goes.
    void removePaneViews();

    // The shown source: one of the two once a stored choice was applied.
    enum class Source { None, Subscriptions, Lists };
    bool showsSubscriptions() const { return m_source == Source::Subscriptions; }
    bool showsPlaylists() const { return m_source == Source::Lists; }
    void setShowsSubscriptions(bool shows);
    void setShowsPlaylists(bool shows);

    // Split-view delegate.
    void splitViewResizeSubviews(BRMainSplitView* splitView, const QSize& oldSize) override;
    double splitViewConstrainMinCoordinate(BRMainSplitView* splitView, double proposed,
                                           int dividerIndex) override;
    double splitViewConstrainMaxCoordinate(BRMainSplitView* splitView, double proposed,
                                           int dividerIndex) override;
    void splitViewDidResizeSubviews(BRMainSplitView* splitView) override;

Q_SIGNALS:
    void showsSourceChanged();
    // The shown source's panes were put in place (also when they stayed).
    void sourcePanesPlaced();

private:
    void showSource(bool subscriptions);
    void updateSourceListView();
    void placePane(QWidget* container, BRMainViewController* pane);

    BRSubscriptionsViewController* m_sourcesViewController;
    BRFeedEpisodesViewController* m_episodesViewController;
    BRListedEpisodesViewController* m_listedEpisodesViewController;
    BRPlaylistsViewController* m_playlistsViewController;
    BRShowNotesViewController* m_showNotesViewController;
    BRMainSplitView* m_splitView = nullptr;
    BRSourceListDropTargetView* m_sourceListView = nullptr;
    Source m_source = Source::None;
    bool m_subscriptionsShownBeforeDrag = false;
    bool m_remembersFrames = false;
};
