#pragma once

// Posts to the user's App.net stream: every share opens the compose window; a feed's or an
// episode's post carries a Podlove annotation describing it. Sign-in is the account store's
// OAuth 2 flow. Settings: "ADNClientID", "ADNClientSecret", "ADNAccountBaseURL", "ADNAPIBaseURL".

#include "BRAccountSharingService.h"
#include "BRSharingPostMessageWindowController.h"

#include <QJsonArray>
#include <QPointer>

class BRADNSharingService : public BRAccountSharingService {
    Q_OBJECT
public:
    explicit BRADNSharingService(QObject* parent = nullptr);
    ~BRADNSharingService() override;

    QString name() const override { return QStringLiteral("App.net"); }
    QImage logo() const override;
    QString menuTitle() const override;
    qint64 menuGroup() const override { return 1; }
    qint64 authenticationMethod() const override { return BRSharingAuthenticationOAuth2; }
    QString accountName() const override;

    bool canShareFeed(const BRSharingObject&) override { return true; }
    bool canShareEpisode(const BRSharingObject&) override { return true; }
    bool canShareLink(const QUrl&) override { return true; }
    void shareFeed(const BRSharingObject& feed, const BRSharingHostInfo& hostInfo,
                   BRSharingCompletionHandler completion) override;
    void shareEpisode(const BRSharingObject& episode, const BRSharingHostInfo& hostInfo,
                      BRSharingCompletionHandler completion) override;
    void shareLink(const QUrl& url, const QString& title, const BRSharingHostInfo& hostInfo,
                   BRSharingCompletionHandler completion) override;

    // The compose window of the latest share (null once it has gone).
    BRSharingPostMessageWindowController* postMessage() const { return m_postMessage; }

    static QJsonArray feedAnnotations(const BRSharingObject& feed);
    static QJsonArray episodeAnnotations(const BRSharingObject& episode);

private:
    void compose(const QList<QPair<QString, QVariant>>& content, const QJsonArray& annotations,
                 BRSharingCompletionHandler completion);
    void postMessageText(const QString& text, const QJsonArray& annotations,
                         BRSharingCompletionHandler completion);

    QPointer<BRSharingPostMessageWindowController> m_postMessage;
};
