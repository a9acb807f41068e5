#include "BRPlaybackDockMenu.h"

#include "AudioSession.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "Localization.h"
#include "PlaybackManager.h"

#include <QMenu>
#include <QPointer>

namespace BRPlaybackDockMenu {

void applicationDockMenu(QMenu* menu, PlaybackManager* engine, AudioSession* session) {
    menu->clear();
    if (!engine)
        return;
    CDEpisode* episode = session ? session->episode() : nullptr;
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
    playPause->setEnabled(engine->isReady() || (session && session->episode()));
    QObject::connect(playPause, &QAction::triggered, engine, [target] {
        if (target)
            target->dock_togglePlayPause();
    });
    menu->addSeparator();
    QAction* backward = menu->addAction(engine->skipBackwardInfoText());
    QAction* forward = menu->addAction(engine->skipForwardInfoText());
    backward->setEnabled(engine->isReady());
    forward->setEnabled(engine->isReady());
    QObject::connect(backward, &QAction::triggered, engine, [target] {
        if (target)
            target->dock_seekBackward();
    });
    QObject::connect(forward, &QAction::triggered, engine, [target] {
        if (target)
            target->dock_seekForward();
    });
}

} // namespace BRPlaybackDockMenu
