#pragma once

// The services that open an item's web page in the default web browser: as it is, or, for an
// episode, its web player at the position where the user stopped listening.

#include "BRSharingPlugin.h"

#include <QObject>

class BRShowInBrowserSharingService : public QObject,
                                      public BRSharingService,
                                      public BRFeedSharing,
                                      public BREpisodeSharing,
                                      public BRLinkSharing {
    Q_OBJECT
    Q_INTERFACES(BRSharingService BRFeedSharing BREpisodeSharing BRLinkSharing)
public:
    using QObject::QObject;
    QString name() const override;
    QImage logo() const override;
    QString menuTitle() const override;
    qint64 menuGroup() const override { return 0; }
    bool canShareFeed(const BRSharingObject& feed) override;
    bool canShareEpisode(const BRSharingObject& episode) override;
    bool canShareLink(const QUrl& url) override;
    void shareFeed(const BRSharingObject& feed, const BRSharingHostInfo& hostInfo,
                   BRSharingCompletionHandler completion) override;
    void shareEpisode(const BRSharingObject& episode, const BRSharingHostInfo& hostInfo,
                      BRSharingCompletionHandler completion) override;
    void shareLink(const QUrl& url, const QString& title, const BRSharingHostInfo& hostInfo,
                   BRSharingCompletionHandler completion) override;
};

class BRListenOnWebSharingService : public QObject, public BRSharingService, public BREpisodeSharing {
    Q_OBJECT
    Q_INTERFACES(BRSharingService BREpisodeSharing)
public:
    using QObject::QObject;
    QString name() const override;
    QImage logo() const override;
    QString menuTitle() const override;
    qint64 menuGroup() const override { return 0; }
    bool canShareEpisode(const BRSharingObject& episode) override;
    void shareEpisode(const BRSharingObject& episode, const BRSharingHostInfo& hostInfo,
                      BRSharingCompletionHandler completion) override;

    // The address of the episode's web player at its "position", or empty without a link.
    static QUrl playerURL(const BRSharingObject& episode);
};
