/*
 * Fills the live menus and carries out what is chosen in them. A change signal from the services
 * makes the matching update method clear its menu and rebuild it from current state. Chapter,
 * episode, bookmark and endpoint items carry a small key as a property, and the command table
 * turns that key back into an object when the item is chosen. Check marks and the sync date are
 * set at validation, not on rebuild. Nothing is filled or followed until awake has run, which
 * needs the File menu and is meant for one call.
 */
#include "BRMenuController.h"

#include "BRCommandTable.h"
#include "BRManagedObjectContext.h"
#include "BRMenuServices.h"
#include "BRSleepTimerMenu.h"
#include "CDBookmark.h"
#include "CDChapter.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CommandRouter.h"
#include "DatabaseManager.h"
#include "FetchRequest.h"
#include "Localization.h"
#include "ObjectID.h"
#include "ValueTransformer.h"

#include <QAction>
#include <QLocale>
#include <QMenu>

namespace {

const QString kSelectChapter = QStringLiteral("selectChapterMenuItem:");
const QString kSelectUpNext = QStringLiteral("selectUpNextMenuItem:");
const QString kSelectBookmark = QStringLiteral("selectBookmarkMenuItem:");
const QString kSelectAudioOutput = QStringLiteral("selectAudioOutputDevice:");
const QString kAddBookmark = QStringLiteral("addBookmark:");
const QString kSyncNow = QStringLiteral("syncNow:");
const QString kFullSyncNow = QStringLiteral("fullSyncNow:");
const QString kSyncNowDebug = QStringLiteral("syncNowDebug:");
const QString kUpdateSyncDate = QStringLiteral("updateSyncDate:");
const char* const kRepresentedObject = "representedObject";
const char* const kChapterIndex = "chapterIndex";
const char* const kEndpointIdentifier = "endpointIdentifier";

// Looks the object up by ID at the moment of choice, so an item holds no pointer that could go
// stale between rebuild and click. The result is null when the item has no ID, there is no context
// or the object is not found, and the callers test for that.
ManagedObject* representedObject(const QAction* item) {
    const QVariant value = item->property(kRepresentedObject);
    auto* context = DatabaseManager::sharedDatabaseManager()->objectContext();
    if (!value.canConvert<ObjectID>() || !context)
        return nullptr;
    return context->existingObjectWithID(value.value<ObjectID>());
}

void setRepresentedObject(QAction* item, const ManagedObject* object) {
    item->setProperty(kRepresentedObject, QVariant::fromValue(object->objectID()));
}

// The session episode's chapters in index order.
QList<CDChapter*> chaptersOf(CDEpisode* episode) {
    return episode ? episode->sortedChapters() : QList<CDChapter*>();
}

} // namespace

// The menus have no parent and are deleted in the destructor, because adding them to another menu
// leaves ownership here. They are attached to the router while still empty; their items come in
// awake.
BRMenuController::BRMenuController(BRMenuServices& services, CommandRouter* router, QObject* parent)
    : QObject(parent), m_services(services), m_router(router),
      m_chaptersMenu(new QMenu(ls(QStringLiteral("Chapters")))),
      m_upNextMenu(new QMenu(ls(QStringLiteral("Up Next")))),
      m_bookmarksMenu(new QMenu(ls(QStringLiteral("Bookmarks")))),
      m_sharingMenu(new QMenu(ls(QStringLiteral("Share")))),
      m_audioOutputMenu(new QMenu(ls(QStringLiteral("Audio Output")))) {
    for (QMenu* menu : {m_chaptersMenu, m_upNextMenu, m_bookmarksMenu, m_sharingMenu, m_audioOutputMenu})
        if (m_router)
            m_router->attachMenu(menu);
    if (AudioSession* session = m_services.sleepTimerSession())
        m_sleepTimerMenu = new BRSleepTimerMenu(session);
}

BRMenuController::~BRMenuController() {
    delete m_chaptersMenu;
    delete m_upNextMenu;
    delete m_bookmarksMenu;
    delete m_sharingMenu;
    delete m_audioOutputMenu;
    delete m_sleepTimerMenu;
}

// Fills the menus once directly, since the signals report only later changes, and then connects
// them. The File menu is stored first because setShowSyncMenu returns at once without it.
void BRMenuController::awake(QMenu* fileMenu) {
    m_fileMenu = fileMenu;
    updateChaptersMenu();
    updateUpNextMenu();
    updateBookmarksMenu();
    updateSharingMenu();
    updateAudioOutputMenu();
    // Chapters and bookmarks both depend on the session's episode, so a new episode rebuilds both;
    // Up Next has its own signal.
    connect(&m_services, &BRMenuServices::episodeChanged, this, [this] {
        updateChaptersMenu();
        updateBookmarksMenu();
    });
    connect(&m_services, &BRMenuServices::chaptersChanged, this, &BRMenuController::updateChaptersMenu);
    connect(&m_services, &BRMenuServices::playlistChanged, this, &BRMenuController::updateUpNextMenu);
    connect(&m_services, &BRMenuServices::bookmarksChanged, this, &BRMenuController::updateBookmarksMenu);
    connect(&m_services, &BRMenuServices::audioEndpointsChanged, this,
            &BRMenuController::updateAudioOutputMenu);
    connect(&m_services, &BRMenuServices::sharingServicesChanged, this, &BRMenuController::updateSharingMenu);
    if (m_services.isSyncingEnabled())
        setShowSyncMenu(true);
    connect(&m_services, &BRMenuServices::syncingEnabledChanged, this,
            [this] { setShowSyncMenu(m_services.isSyncingEnabled()); });
}

void BRMenuController::clearMenu(QMenu* menu) {
    // The items belong to the menu, which deletes them.
    menu->clear();
}

void BRMenuController::addNoneItem(QMenu* menu) {
    menu->addAction(ls(QStringLiteral("None")))->setEnabled(false);
}

void BRMenuController::updateChaptersMenu() {
    clearMenu(m_chaptersMenu);
    const QList<CDChapter*> chapters = chaptersOf(m_services.sessionEpisode());
    for (int index = 0; index < chapters.size(); ++index) {
        QAction* item =
            CommandRouter::makeItem(chapters[index]->title(), kSelectChapter, m_chaptersMenu, this);
        // Each item stands for its own chapter, so two chapters of the same title stay apart.
        item->setProperty(kChapterIndex, index);
        // The mark itself is set at validation, when the index is compared with the engine's
        // current chapter, so moving to the next chapter needs no rebuild.
        item->setCheckable(true);
        m_chaptersMenu->addAction(item);
    }
    if (chapters.isEmpty())
        addNoneItem(m_chaptersMenu);
}

void BRMenuController::updateUpNextMenu() {
    clearMenu(m_upNextMenu);
    const QList<CDEpisode*> episodes = m_services.upNext();
    for (CDEpisode* episode : episodes) {
        const QString feedTitle = episode->feed() ? episode->feed()->title() : QString();
        // Both parts are put in by one arg call, which does not scan inserted text again: a feed
        // title that contains "%2" stays as it is.
        QAction* item = CommandRouter::makeItem(
            QStringLiteral("%1 - %2").arg(feedTitle, episode->cleanTitleUsingFeedTitle(feedTitle)),
            kSelectUpNext, m_upNextMenu, this);
        setRepresentedObject(item, episode);
        m_upNextMenu->addAction(item);
    }
    if (episodes.isEmpty())
        addNoneItem(m_upNextMenu);
}

void BRMenuController::updateBookmarksMenu() {
    clearMenu(m_bookmarksMenu);
    CDEpisode* episode = m_services.sessionEpisode();
    QList<CDBookmark*> bookmarks;
    // Bookmarks are tied to an episode by its hash, the value addBookmark stores, and not by a
    // reference. Without a context the list stays empty and the menu shows None.
    if (auto* context = DatabaseManager::sharedDatabaseManager()->objectContext()) {
        // Without an episode the fetch matches the bookmarks that name none.
        const Predicate predicate =
            episode ? Predicate::fromFormat(QStringLiteral("episodeHash == %@"), {episode->objectHash()})
                    : Predicate::fromFormat(QStringLiteral("episodeHash == nil"));
        Error error;
        bookmarks = context->fetch<CDBookmark>(
            FetchRequest(QStringLiteral("Bookmark"), predicate, {SortDescriptor(QStringLiteral("position"))}),
            &error);
    }
    for (CDBookmark* bookmark : bookmarks) {
        QAction* item = CommandRouter::makeItem(bookmark->title(), kSelectBookmark, m_bookmarksMenu, this);
        setRepresentedObject(item, bookmark);
        m_bookmarksMenu->addAction(item);
    }
    if (bookmarks.isEmpty())
        addNoneItem(m_bookmarksMenu);
}

void BRMenuController::updateSharingMenu() {
    clearMenu(m_sharingMenu);
    for (QAction* item : m_services.sharingMenuItems(m_sharingMenu))
        m_sharingMenu->addAction(item);
}

void BRMenuController::updateAudioOutputMenu() {
    clearMenu(m_audioOutputMenu);
    // No None item is added here, so without endpoints the menu is empty.
    for (const BRAudioOutputEndpoint& endpoint : m_services.audioOutputEndpoints()) {
        QAction* item =
            CommandRouter::makeItem(endpoint.displayName, kSelectAudioOutput, m_audioOutputMenu, this);
        item->setProperty(kEndpointIdentifier, endpoint.identifier);
        item->setProperty("endpointName", endpoint.displayName);
        item->setCheckable(true);
        m_audioOutputMenu->addAction(item);
    }
}

// Adds or removes the block of four sync items. Adding happens only when none is present, so a
// repeated signal while syncing stays on changes nothing.
void BRMenuController::setShowSyncMenu(bool show) {
    if (!m_fileMenu)
        return;
    QList<QAction*> syncItems;
    for (QAction* item : m_fileMenu->actions()) {
        // An item without the property reads as 0, so the four tags must differ from 0 or plain
        // items would be taken for sync items. This property is separate from the tag the main
        // menu stores as action data.
        const int tag = item->property("tag").toInt();
        if (tag == SyncSeparatorTag || tag == SyncNowTag || tag == SyncDateTag || tag == FullSyncNowTag)
            syncItems << item;
    }
    if (show && syncItems.isEmpty()) {
        QAction* separator = m_fileMenu->addSeparator();
        separator->setProperty("tag", int(SyncSeparatorTag));
        QAction* syncNow =
            CommandRouter::makeItem(ls(QStringLiteral("Sync Now")), kSyncNow, m_fileMenu, this);
        syncNow->setProperty("tag", int(SyncNowTag));
        m_fileMenu->addAction(syncNow);
        QAction* fullSync =
            CommandRouter::makeItem(ls(QStringLiteral("Full Sync Now")), kFullSyncNow, m_fileMenu, this);
        fullSync->setProperty("tag", int(FullSyncNowTag));
        m_fileMenu->addAction(fullSync);
        QAction* date = CommandRouter::makeItem(syncDateTitle({}, false), kUpdateSyncDate, m_fileMenu, this);
        date->setProperty("tag", int(SyncDateTag));
        m_fileMenu->addAction(date);
    } else if (!show) {
        for (QAction* item : syncItems) {
            m_fileMenu->removeAction(item);
            // Out of the menu at once but deleted only when control is back in the event loop, so
            // that an item whose own command is still running is not destroyed under it.
            item->deleteLater();
        }
    }
}

// A missing date shows the same text as a running sync. Otherwise the day comes from the named
// transformer or, when there is none, from the locale's short date, and the time is shown in local
// time.
QString BRMenuController::syncDateTitle(const QDateTime& lastSyncDate, bool syncing) {
    if (!lastSyncDate.isValid() || syncing)
        return ls(QStringLiteral("Updating…"));
    const ValueTransformer* pubdate =
        ValueTransformer::valueTransformerForName(QStringLiteral("BRPubdateValueTransformer"));
    const QString day = pubdate ? pubdate->transformedValue(lastSyncDate).toString()
                                : QLocale().toString(lastSyncDate.toLocalTime().date(), QLocale::ShortFormat);
    const QString time = QLocale().toString(lastSyncDate.toLocalTime().time(), QLocale::ShortFormat);
    return ls(QStringLiteral("Last Updated: %1, %2")).arg(day, time);
}

bool BRMenuController::respondsToAction(const QString& action) const {
    return commands().contains(action);
}

void BRMenuController::performAction(const QString& action, QAction* sender) {
    commands().perform(*this, action, sender);
}

// The one table is built on first use and shared by all controllers, so its functions capture
// nothing and get the controller as an argument. A row holds a command name, what performs it and,
// where needed, a validator whose result enables the item.
const BRCommandTable<BRMenuController>& BRMenuController::commands() {
    using Self = BRMenuController;
    static const auto syncingEnabled = [](Self& self, QAction*) {
        return self.m_services.isSyncingEnabled();
    };
    static const BRCommandTable<Self> table{
        {kSelectChapter,
         [](Self& self, QAction* sender) {
             // Chapters are read again, as the episode may have changed since the menu was built.
             // An index beyond the new list is ignored: index 5 in a list of 3 plays nothing.
             const QList<CDChapter*> chapters = chaptersOf(self.m_services.sessionEpisode());
             const int index = sender ? sender->property(kChapterIndex).toInt() : -1;
             if (index >= 0 && index < chapters.size())
                 self.m_services.playChapter(chapters[index]);
         },
         [](Self& self, QAction* item) {
             item->setChecked(item->property(kChapterIndex).toInt() == self.m_services.currentChapter());
             return true;
         }},
        {kSelectUpNext,
         [](Self& self, QAction* sender) {
             if (auto* episode = sender ? dynamic_cast<CDEpisode*>(representedObject(sender)) : nullptr)
                 self.m_services.playEpisode(episode, 0);
         }},
        {kSelectBookmark,
         [](Self& self, QAction* sender) {
             auto* bookmark = sender ? dynamic_cast<CDBookmark*>(representedObject(sender)) : nullptr;
             // The bookmark supplies only the position; the episode is the session's, whose hash
             // the menu's bookmarks were fetched by.
             if (bookmark && self.m_services.sessionEpisode())
                 self.m_services.playEpisode(self.m_services.sessionEpisode(), bookmark->position());
         }},
        {kSelectAudioOutput,
         [](Self& self, QAction* sender) {
             if (sender)
                 self.m_services.setAudioEndpoint({sender->property(kEndpointIdentifier).toString(),
                                                   sender->property("endpointName").toString()});
         },
         [](Self& self, QAction* item) {
             item->setChecked(self.m_services.audioEndpoint().identifier ==
                              item->property(kEndpointIdentifier).toString());
             return true;
         }},
        {kAddBookmark, [](Self& self, QAction*) { self.addBookmark(); },
         [](Self& self, QAction*) {
             return self.m_services.engineReady() && self.m_services.sessionEpisode();
         }},
        {kSyncNow, [](Self& self, QAction*) { self.m_services.syncAll(); }, syncingEnabled},
        {kFullSyncNow,
         [](Self& self, QAction*) {
             // The reset has to come first: afterwards it could no longer affect this sync, and
             // the command would act like Sync Now.
             self.m_services.resetIncrementalSync();
             self.m_services.syncAll();
         },
         syncingEnabled},
        {kSyncNowDebug, [](Self& self, QAction*) { self.m_services.saveAndSync(); }},
        // Only a label: it shows when the last sync ended.
        {kUpdateSyncDate, nullptr,
         [](Self& self, QAction* item) {
             // The text is refreshed as a side effect of validation, and returning false keeps the
             // label disabled.
             item->setText(syncDateTitle(self.m_services.lastSyncDate(), self.m_services.isSyncing()));
             return false;
         }},
    };
    return table;
}

void BRMenuController::addBookmark() {
    CDEpisode* episode = m_services.sessionEpisode();
    auto* context = DatabaseManager::sharedDatabaseManager()->objectContext();
    if (!episode || !context || !m_services.engineReady())
        return;
    auto* bookmark = context->insert<CDBookmark>(QStringLiteral("Bookmark"));
    CDFeed* feed = episode->feed();
    const QString feedTitle = feed ? feed->title() : QString();
    bookmark->setEpisodeHash(episode->objectHash());
    bookmark->setTitle(ls(QStringLiteral("Untitled")));
    bookmark->setPosition(m_services.engineTime());
    // Feed and episode details are copied into the bookmark, next to the hash that the menu's
    // fetch goes by. Without a feed its address, image and title are not set, and the episode
    // title is cleaned against an empty feed title.
    if (feed) {
        bookmark->setFeedURL(feed->sourceURL());
        bookmark->setImageURL(feed->imageURL());
        bookmark->setFeedTitle(feedTitle);
    }
    bookmark->setEpisodeGuid(episode->guid());
    bookmark->setEpisodeTitle(episode->cleanTitleUsingFeedTitle(feedTitle));
    DatabaseManager::sharedDatabaseManager()->save();
    // The menu lists it at once, whether or not the bookmarks controller has caught up.
    updateBookmarksMenu();
    // Comes last, so that the bookmark is filled in and the menu rebuilt before the player is
    // asked to select it.
    m_services.showPlayerSelectingBookmark(bookmark);
}

// While a sheet is on the main window each item asked about is refused before its validator runs,
// so check marks and the sync date stay as last set.
bool BRMenuController::validateMenuItem(QAction* item) {
    if (m_services.mainWindowHasSheet())
        return false;
    return commands().validate(*this, CommandRouter::actionOf(item), item);
}
