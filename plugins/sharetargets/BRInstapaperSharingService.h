#pragma once

// Saves the web page of a feed, an episode or a link to the user's Instapaper list through the
// add call of its API, signed in with the user's name and password (kept by the account store as
// one token "name:password"). Setting: "InstapaperBaseURL", the API's address.

#include "BRReadingListSharingService.h"

class BRInstapaperSharingService : public BRReadingListSharingService {
    Q_OBJECT
public:
    using BRReadingListSharingService::BRReadingListSharingService;

    QString name() const override { return QStringLiteral("Instapaper"); }
    QImage logo() const override;
    QString menuTitle() const override;
    qint64 authenticationMethod() const override { return BRSharingAuthenticationPassword; }
    // The add endpoint, which the credentials window names by its host.
    QUrl httpAuthenticationURL() const override;
    QString accountName() const override;

    // The stored account's name and password (split at the first ":"); false without an account.
    static bool credentials(QString* username, QString* password);

protected:
    void bookmark(const Item& item, BRSharingCompletionHandler completion) override;
};
