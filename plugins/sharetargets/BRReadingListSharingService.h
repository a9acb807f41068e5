#pragma once

#include "BRAccountSharingService.h"
#include "BRAccountStore.h"

// What the reading-list services (Pocket, Readability, Instapaper) have in common: each saves the
// web page of a feed, an episode or a link for later reading, needs an account of its own type
// (the service's name) and sits in the reading-list group of the share menus.
class BRReadingListSharingService : public BRAccountSharingService {
    Q_OBJECT
public:
    using BRAccountSharingService::BRAccountSharingService;

    qint64 menuGroup() const override { return 3; }

    // Feeds and episodes are offered only with a web page of their own ("linkURL"), although an
    // episode's share falls back to its feed's page.
    bool canShareFeed(const BRSharingObject& feed) override;
    bool canShareEpisode(const BRSharingObject& episode) override;
    bool canShareLink(const QUrl&) override { return true; }
    void shareFeed(const BRSharingObject& feed, const BRSharingHostInfo& hostInfo,
                   BRSharingCompletionHandler completion) override;
    void shareEpisode(const BRSharingObject& episode, const BRSharingHostInfo& hostInfo,
                      BRSharingCompletionHandler completion) override;
    void shareLink(const QUrl& url, const QString& title, const BRSharingHostInfo& hostInfo,
                   BRSharingCompletionHandler completion) override;

protected:
    struct Item {
        QUrl url;
        QString title;
        QString summary; // a feed's or an episode's subtitle, else its summary; empty for links
    };
    // Saves the item and reports the outcome once; without an account, at once as a failure
    // without an error (noAccount).
    virtual void bookmark(const Item& item, BRSharingCompletionHandler completion) = 0;

    // The accounts of the service's type, oldest first.
    QList<BRSharingAccount> accounts() const;
    static void noAccount(const BRSharingCompletionHandler& completion);
};
