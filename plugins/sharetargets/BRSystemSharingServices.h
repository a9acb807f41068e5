#pragma once

// The services that hand an item to the desktop: posting on Twitter through its web-intent page,
// composing an e-mail with the desktop's mail program ("xdg-email"), and copying to the clipboard.

#include "BRSharingPlugin.h"

#include <QObject>

// Common to the three: feeds, episodes and links become a title and a URL.
class BRSystemSharingService : public QObject,
                               public BRSharingService,
                               public BRFeedSharing,
                               public BREpisodeSharing,
                               public BRLinkSharing {
    Q_OBJECT
    Q_INTERFACES(BRSharingService BRFeedSharing BREpisodeSharing BRLinkSharing)
public:
    using QObject::QObject;
    bool canShareFeed(const BRSharingObject&) override { return true; }
    bool canShareEpisode(const BRSharingObject&) override { return true; }
    bool canShareLink(const QUrl&) override { return true; }
    void shareFeed(const BRSharingObject& feed, const BRSharingHostInfo& hostInfo,
                   BRSharingCompletionHandler completion) override;
    void shareEpisode(const BRSharingObject& episode, const BRSharingHostInfo& hostInfo,
                      BRSharingCompletionHandler completion) override;
};

// Opens the web-intent page (the setting "TwitterIntentURL") with the title and the link.
class BRTwitterSharingService : public BRSystemSharingService {
    Q_OBJECT
public:
    using BRSystemSharingService::BRSystemSharingService;
    QString name() const override { return QStringLiteral("Twitter"); }
    QImage logo() const override;
    QString menuTitle() const override;
    qint64 menuGroup() const override { return 1; }
    void shareLink(const QUrl& url, const QString& title, const BRSharingHostInfo& hostInfo,
                   BRSharingCompletionHandler completion) override;
    // The page opened for the title and URL.
    static QUrl intentURL(const QUrl& url, const QString& title);
};

// Runs the mail program (the setting "EmailCommand", "xdg-email" by default) with the title as the
// subject and the URL as the body, as separate arguments.
class BREmailSharingService : public BRSystemSharingService {
    Q_OBJECT
public:
    using BRSystemSharingService::BRSystemSharingService;
    QString name() const override;
    QImage logo() const override;
    QString menuTitle() const override;
    qint64 menuGroup() const override { return 4; }
    void shareFeed(const BRSharingObject& feed, const BRSharingHostInfo& hostInfo,
                   BRSharingCompletionHandler completion) override;
    void shareLink(const QUrl& url, const QString& title, const BRSharingHostInfo& hostInfo,
                   BRSharingCompletionHandler completion) override;

private:
    void compose(const QString& subject, const QStringList& lines, BRSharingCompletionHandler completion);
};

// Puts the title and the URL, one a line, on the clipboard.
class BRClipboardSharingService : public BRSystemSharingService {
    Q_OBJECT
public:
    using BRSystemSharingService::BRSystemSharingService;
    QString name() const override;
    QImage logo() const override;
    QString menuTitle() const override;
    qint64 menuGroup() const override { return 4; }
    void shareLink(const QUrl& url, const QString& title, const BRSharingHostInfo& hostInfo,
                   BRSharingCompletionHandler completion) override;
};
