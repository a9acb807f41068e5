#pragma once

#include "Url.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <QtGlobal>

#include <functional>
#include <utility>

class CDEpisode;
class CDFeed;

// One entry of a share menu: a switched-on service that shares the menu's item, or a separator
// between groups of services.
class SharingMenuItem {
public:
    SharingMenuItem(QString title, bool separator, std::function<void()> share = {})
        : title(std::move(title)), separator(separator), m_share(std::move(share)) {}

    QString title;
    bool separator = false;

    // Hands the item to the service (nothing for a separator).
    void share() const {
        if (m_share)
            m_share();
    }

private:
    std::function<void()> m_share;
};

// What the main window asks of the sharing host (app/sharing): the selection and link the share
// menus offer, and the share menus themselves. Handed to the window by the application's wiring;
// without one the window has no share items.
class WindowSharing {
public:
    virtual ~WindowSharing() = default;
    // The feed and the episode selected in the main window, which the share menus offer.
    virtual void setFeed(CDFeed* feed) { Q_UNUSED(feed); }
    virtual void setEpisode(CDEpisode* episode) { Q_UNUSED(episode); }
    // The link that link share items share.
    virtual void setLinkURL(const Url& url) { Q_UNUSED(url); }
    virtual void setLinkTitle(const QString& title) { Q_UNUSED(title); }
    // Where the next share attaches its window: "view" (a QObject*) and "rect" (a QRect in window
    // coordinates).
    virtual void setHostInfo(const QVariantMap& hostInfo) { Q_UNUSED(hostInfo); }

    enum MenuKind { SelectionItems = 0, LinkItems = 1, FeedItems = 2, EpisodeItems = 3 };
    // The switched-on services of the groups, group by group in the order given (none: every
    // group in the host's order), separators between non-empty groups; empty without services.
    virtual QList<SharingMenuItem> sharingMenuForGroups(const QList<int>& groups, MenuKind kind) {
        Q_UNUSED(groups);
        Q_UNUSED(kind);
        return {};
    }
};
