#pragma once

#include "CommandTarget.h"

#include <QObject>
#include <QPointer>

template <class Responder> class BRCommandTable;
class BRMenuServices;
class CommandRouter;
class QDateTime;
class QLocale;
class QMenu;

// Keeps the main menu's dynamic menus in step with the player: Chapters, Up Next and Bookmarks
// follow the playback session, Sharing the sharing services, Audio Output the output devices, Sleep
// Timer the session's sleep timer; the
// File menu carries the sync items exactly while syncing is on. It also carries the commands of
// those menus, the add-bookmark command and the sync commands.
class BRMenuController : public QObject, public CommandTarget {
    Q_OBJECT
public:
    // The sync items' tags in the File menu.
    enum SyncItemTag { SyncSeparatorTag = 11, SyncNowTag = 12, SyncDateTag = 13, FullSyncNowTag = 14 };

    BRMenuController(BRMenuServices& services, CommandRouter* router, QObject* parent = nullptr);
    ~BRMenuController() override;

    // The menus it keeps, made here and placed in the menu bar by the caller.
    QMenu* chaptersMenu() const { return m_chaptersMenu; }
    QMenu* upNextMenu() const { return m_upNextMenu; }
    QMenu* bookmarksMenu() const { return m_bookmarksMenu; }
    QMenu* sharingMenu() const { return m_sharingMenu; }
    QMenu* audioOutputMenu() const { return m_audioOutputMenu; }
    // None while the services name no session.
    QMenu* sleepTimerMenu() const { return m_sleepTimerMenu; }

    // Fills the menus and starts following the services; the sync items go into fileMenu.
    void awake(QMenu* fileMenu);
    void setShowSyncMenu(bool show);

    void updateChaptersMenu();
    void updateUpNextMenu();
    void updateBookmarksMenu();
    void updateSharingMenu();
    void updateAudioOutputMenu();

    // "Updating…" or "Last Updated: <day>, <time>".
    static QString syncDateTitle(const QDateTime& lastSyncDate, bool syncing);

    bool respondsToAction(const QString& action) const override;
    void performAction(const QString& action, QAction* sender) override;
    bool validateMenuItem(QAction* item) override;

private:
    // The commands of the kept menus, the add-bookmark command and the sync commands.
    static const BRCommandTable<BRMenuController>& commands();
    void addBookmark();
    void clearMenu(QMenu* menu);
    void addNoneItem(QMenu* menu);

    BRMenuServices& m_services;
    CommandRouter* m_router;
    QPointer<QMenu> m_fileMenu;
    QMenu* m_chaptersMenu;
    QMenu* m_upNextMenu;
    QMenu* m_bookmarksMenu;
    QMenu* m_sharingMenu;
    QMenu* m_audioOutputMenu;
    QMenu* m_sleepTimerMenu = nullptr;
};
