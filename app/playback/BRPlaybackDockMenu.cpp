/*
 * Fills a menu with the playback items and keeps it current. applicationDockMenu clears the menu
 * and builds it again from the state of the engine and session at that moment; attach calls it at
 * once, when the menu opens, and after changes in the player's view model or the engine's
 * readiness. The weak pointers taken in attach let a late refill run after the engine is gone,
 * which leaves the menu empty.
 */
#include "BRPlaybackDockMenu.h"

#include "AudioSession.h"
#include "BRSleepTimerMenu.h"
#include "BRWindowPlayerViewModel.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "Localization.h"
#include "PlaybackManager.h"

#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace BRPlaybackDockMenu {

void applicationDockMenu(QMenu* menu, PlaybackManager* engine, AudioSession* session) {
    menu->clear();
    if (!engine)
        return;
    CDEpisode* episode = session ? session->episode() : nullptr;
    // A deleted episode, or one no longer in a context, gets no title line, as its feed and title
    // are not to be read then.
    if (episode && !episode->isDeleted() && episode->managedObjectContext()) {
        const QString feedTitle = episode->feed() ? episode->feed()->title() : QString();
        // No action: it shows disabled.
        QAction* title = menu->addAction(
            QStringLiteral("%1 - %2").arg(feedTitle, episode->cleanTitleUsingFeedTitle(feedTitle)));
        title->setEnabled(false);
        menu->addSeparator();
    }
    QPointer<PlaybackManager> target(engine);
    QAction* playPause =
        menu->addAction(engine->isPaused() ? ls(QStringLiteral("Play")) : ls(QStringLiteral("Pause")));
    // Play stays enabled with a session episode even before the engine is ready, while the two
    // skips below need a ready engine.
    playPause->setEnabled(engine->isReady() || (session && session->episode()));
    QObject::connect(playPause, &QAction::triggered, engine, [target] {
        if (target)
            target->mediaKeysTogglePlayPauseNotification();
    });
    menu->addSeparator();
    QAction* backward = menu->addAction(engine->skipBackwardInfoText());
    QAction* forward = menu->addAction(engine->skipForwardInfoText());
    backward->setEnabled(engine->isReady());
    forward->setEnabled(engine->isReady());
    QObject::connect(backward, &QAction::triggered, engine, [target] {
        if (target)
            target->seekBackward();
    });
    QObject::connect(forward, &QAction::triggered, engine, [target] {
        if (target)
            target->seekForward();
    });
    // The sleep timer's menu is made once and kept (clearing the menu only takes its item out),
    // so its title keeps counting down between rebuilds.
    if (session) {
        // The lookup goes by type among the menu's direct children, so the new submenu must have
        // this menu as its parent to be found on the next rebuild.
        auto* sleepTimer = menu->findChild<BRSleepTimerMenu*>(QString(), Qt::FindDirectChildrenOnly);
        if (!sleepTimer)
            sleepTimer = new BRSleepTimerMenu(session, menu);
        menu->addSeparator();
        menu->addMenu(sleepTimer);
    }
}

void attach(QMenu* menu, PlaybackManager* engine, AudioSession* session) {
    QPointer<PlaybackManager> target(engine);
    QPointer<AudioSession> source(session);
    auto fill = [menu, target, source] { applicationDockMenu(menu, target, source); };
    QObject::connect(menu, &QMenu::aboutToShow, menu, fill);
    fill();
    if (!engine)
        return;
    // The player's own model knows when the texts change; one refill follows a burst of changes.
    auto* model = new BRWindowPlayerViewModel(engine, session, menu);
    // A zero single-shot timer runs once control returns to the event loop. Starting it again
    // before then merely restarts it, so five signals in a row cause one rebuild, and the menu is
    // not cleared in the middle of a signal.
    auto* refill = new QTimer(menu);
    refill->setSingleShot(true);
    refill->setInterval(0);
    QObject::connect(refill, &QTimer::timeout, menu, fill);
    auto later = [refill] { refill->start(); };
    // The braced list needs one pointer type for its signals, so a signal with other arguments
    // needs its own connect.
    for (auto change : {&BRWindowPlayerViewModel::skipTooltipsChanged,
                        &BRWindowPlayerViewModel::pausedChanged, &BRWindowPlayerViewModel::episodeChanged,
                        &BRWindowPlayerViewModel::titleChanged, &BRWindowPlayerViewModel::canPlayChanged})
        QObject::connect(model, change, refill, later);
    QObject::connect(engine, &PlaybackManager::readyChanged, refill, later);
}

} // namespace BRPlaybackDockMenu
