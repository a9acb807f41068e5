/*
 * Shows one source and its episodes in the split view's first two panes, and the show notes in the
 * third. The pane controllers exist from construction; build() makes the containers, and
 * placePanes() then fills them according to m_source. A change of source runs through
 * showSource(), which stores the choice, swaps the views and signals. Views swapped out are
 * detached, not deleted. As the split view's delegate, the class leaves the geometry to
 * BRWindowLayout and stores the frames once setRemembersFrames(true) was called.
 */
#include "BRWindowPanes.h"

#include "BRWindowLayout.h"

#include "BRFeedEpisodesViewController.h"
#include "BRListedEpisodesViewController.h"
#include "BRPlaylistsTableView.h"
#include "BRPlaylistsViewController.h"
#include "BRShowNotesViewController.h"
#include "BRSourceListDropTargetView.h"
#include "BRSubscriptionsViewController.h"
#include "MainWindowSettings.h"

#include <QTableView>
#include <QVBoxLayout>

namespace {
void fillPaneContainer(QWidget* container, QWidget* child) {
    // The cast relies on a container's existing layout being a QVBoxLayout; the ones made here
    // have no margins or spacing, so the view fills its pane.
    auto* layout = static_cast<QVBoxLayout*>(container->layout());
    if (!layout) {
        layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    layout->addWidget(child);
    child->show();
}

void removeFromPaneContainer(QWidget* view) {
    if (view && view->parentWidget()) {
        view->hide();
        // Without a parent the view is no longer destroyed with the container, so its controller
        // can hand it out again.
        view->setParent(nullptr);
    }
}
} // namespace

BRWindowPanes::BRWindowPanes(const BRWindowPorts& ports, QObject* parent)
    : QObject(parent), m_sourcesViewController(new BRSubscriptionsViewController(ports, this)),
      m_episodesViewController(new BRFeedEpisodesViewController(ports, this)),
      m_listedEpisodesViewController(new BRListedEpisodesViewController(ports, this)),
      m_playlistsViewController(new BRPlaylistsViewController(this)),
      m_showNotesViewController(new BRShowNotesViewController(ports, this)) {}

void BRWindowPanes::build(QWidget* contentView) {
    m_splitView = new BRMainSplitView(contentView);
    m_splitView->setObjectName(QStringLiteral("splitView"));
    m_sourceListView = new BRSourceListDropTargetView;
    m_sourceListView->setObjectName(QStringLiteral("sourceListView"));
    fillPaneContainer(m_splitView->subview(0), m_sourceListView);
    // The interface's first sizes, used until the user has resized the panes.
    m_splitView->resize(1100, 600);
    // The widths fill the 1100 set above: 240 + 380 = 620, where the third pane starts, and 620 +
    // 480 = 1100. The delegate is set afterwards, so setting these does not call back here.
    m_splitView->setFrames({QRectF(0, 0, 240, 600), QRectF(240, 0, 380, 600), QRectF(620, 0, 480, 600)});
    m_splitView->setDelegate(this);

    m_sourceListView->setDraggingEnteredBlock([this] {
        // m_source is left alone during the drag, so the swap is neither stored nor signalled. The
        // flag tells the exit block whether there is a swap to undo.
        m_subscriptionsShownBeforeDrag = showsSubscriptions();
        if (m_subscriptionsShownBeforeDrag) {
            removeFromPaneContainer(m_sourcesViewController->view());
            placePane(m_sourceListView, m_playlistsViewController);
        }
    });
    m_sourceListView->setDraggingExitedBlock([this] {
        if (m_subscriptionsShownBeforeDrag) {
            removeFromPaneContainer(m_playlistsViewController->view());
            placePane(m_sourceListView, m_sourcesViewController);
            m_subscriptionsShownBeforeDrag = false;
        }
    });
}

QWidget* BRWindowPanes::episodeListView() const {
    return m_splitView ? m_splitView->subview(1) : nullptr;
}

QWidget* BRWindowPanes::showNotesView() const {
    return m_splitView ? m_splitView->subview(2) : nullptr;
}

void BRWindowPanes::placePanes() {
    updateSourceListView();
    placePane(showNotesView(), m_showNotesViewController);
}

void BRWindowPanes::removePaneViews() {
    // A controller whose view is not loaded is passed over, so that closing does not make a view
    // just to remove it.
    for (BRMainViewController* pane : std::initializer_list<BRMainViewController*>{
             m_sourcesViewController, m_episodesViewController, m_listedEpisodesViewController,
             m_playlistsViewController, m_showNotesViewController})
        removeFromPaneContainer(pane->isViewLoaded() ? pane->view() : nullptr);
}

void BRWindowPanes::restoreSplitViewFrames() {
    // The rectangles are gathered here first: if the third one cannot be read, the first two panes
    // stay unmoved as well. build() must have run, since m_splitView is used unchecked below.
    BRWindowLayout::Frames frames;
    for (int i = 0; i < 3; ++i) {
        const auto rect = BRWindowLayout::rectFromString(MainWindowSettings::splitViewRect(i));
        if (!rect)
            return; // all three or none
        frames[i] = *rect;
    }
    for (int i = 0; i < 3; ++i)
        m_splitView->setFrame(i, frames[i]);
}

void BRWindowPanes::setShowsSubscriptions(bool shows) {
    // While no source is chosen, false matches the current state and Source::None stays. From
    // Subscriptions, false switches to the lists.
    if (shows == showsSubscriptions())
        return;
    showSource(shows);
}

void BRWindowPanes::setShowsPlaylists(bool shows) {
    if (shows == showsPlaylists())
        return;
    showSource(!shows);
}

void BRWindowPanes::showSource(bool subscriptions) {
    m_source = subscriptions ? Source::Subscriptions : Source::Lists;
    MainWindowSettings::setSourceSelected(showsSubscriptions(), showsPlaylists());
    updateSourceListView(); // nothing while the panes are not built
    Q_EMIT showsSourceChanged();
}

void BRWindowPanes::placePane(QWidget* container, BRMainViewController* pane) {
    if (!container || !pane)
        return;
    QWidget* view = pane->view();
    if (view->parentWidget() == container)
        return;
    removeFromPaneContainer(view);
    fillPaneContainer(container, view);
}

void BRWindowPanes::updateSourceListView() {
    if (!m_splitView)
        return;
    // All four are detached before the new pair is placed, so the two sources' views do not end up
    // stacked in one container. This also clears a swap made by a drag.
    for (BRMainViewController* pane : std::initializer_list<BRMainViewController*>{
             m_sourcesViewController, m_playlistsViewController, m_episodesViewController,
             m_listedEpisodesViewController})
        if (pane->isViewLoaded())
            removeFromPaneContainer(pane->view());
    switch (m_source) {
    case Source::Subscriptions:
        placePane(m_sourceListView, m_sourcesViewController);
        m_sourcesViewController->tableView()->setFocus();
        placePane(episodeListView(), m_episodesViewController);
        break;
    case Source::Lists:
        placePane(m_sourceListView, m_playlistsViewController);
        m_playlistsViewController->tableView()->setFocus();
        placePane(episodeListView(), m_listedEpisodesViewController);
        break;
    // The first two panes stay empty, but the signal below is still sent.
    case Source::None:
        break;
    }
    Q_EMIT sourcePanesPlaced();
}

void BRWindowPanes::splitViewResizeSubviews(BRMainSplitView* splitView, const QSize&) {
    const auto out = BRWindowLayout::resizeSubviews(splitView->preferredFrames(), QSizeF(splitView->size()));
    for (int i = 0; i < 3; ++i)
        splitView->subview(i)->setGeometry(out[i].toRect());
}

double BRWindowPanes::splitViewConstrainMinCoordinate(BRMainSplitView* splitView, double proposed,
                                                      int dividerIndex) {
    return BRWindowLayout::constrainMinCoordinate(proposed, dividerIndex, splitView->frames());
}

double BRWindowPanes::splitViewConstrainMaxCoordinate(BRMainSplitView* splitView, double proposed,
                                                      int dividerIndex) {
    return BRWindowLayout::constrainMaxCoordinate(proposed, dividerIndex, splitView->frames(),
                                                  splitView->width());
}

void BRWindowPanes::splitViewDidResizeSubviews(BRMainSplitView* splitView) {
    // While this is off, frames set by building or restoring are not written over the stored ones.
    if (!m_remembersFrames)
        return;
    const auto frames = splitView->frames();
    for (int i = 0; i < 3; ++i)
        MainWindowSettings::setSplitViewRect(i, BRWindowLayout::stringFromRect(frames[i]));
}
