/*
 * Supplies the sharing tests with a plug-in bundle written to disk and with in-memory services
 * that can stand in for loaded ones. The main fake records its calls in public fields and sends
 * each share or event through one finishing step, which a test can replace to fail or delay the
 * answer. The other two services vary the facets: one adds redirect handling, the other offers
 * links alone. Facets are found through the interfaces a class lists for Qt's meta-object system,
 * so a new one must be both inherited and listed there.
 */
#pragma once

#include "BRAccountStore.h"
#include "BRSharingPlugin.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace sharingtest {

// Makes "<folder>/<name>" a plug-in bundle holding a copy of the library, named in its Info.json,
// with the permissions an installed bundle has.
inline QString makeBundle(const QString& folder, const QString& name,
                          const QString& library = QStringLiteral(TEST_PLUGIN)) {
    const QString bundle = QDir(folder).filePath(name);
    // Creates missing parents too and accepts a folder that already exists, so the same bundle can
    // be made again.
    QDir().mkpath(bundle);
    // Set outright to rwxr-xr-x (0755), so the result does not depend on the umask of the test
    // run.
    QFile::setPermissions(bundle, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                      QFileDevice::ReadOther | QFileDevice::ExeOther);
    const QString target = QDir(bundle).filePath(QStringLiteral("libplugin.so"));
    // QFile::copy() refuses to overwrite, so a library from an earlier call has to go first. If
    // there is none, the failed removal does no harm.
    QFile::remove(target);
    QFile::copy(library, target);
    // QFile::copy() carries the source's permissions over, so they are replaced with the same 0755
    // here.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                      QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                      QFileDevice::ReadOther | QFileDevice::ExeOther);
    QFile info(QDir(bundle).filePath(QStringLiteral("Info.json")));
    info.open(QIODevice::WriteOnly | QIODevice::Truncate);
    info.write(
        QJsonDocument(QJsonObject{{QStringLiteral("library"), QStringLiteral("libplugin.so")}}).toJson());
    info.close();
    // The description gets rw-r--r-- (0644): readable by everyone, writable by the owner alone.
    QFile::setPermissions(info.fileName(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ReadOther);
    return bundle;
}

// A service written in the test, with the facets its flags ask for. Every share and event is
// recorded; the answer is given by `answer` (default: success without message).
class FakeService : public QObject,
                    public BRSharingService,
                    public BREpisodeSharing,
                    public BRFeedSharing,
                    public BRLinkSharing,
                    public BRSharingEventHook,
                    public BRSharingAuthentication {
    Q_OBJECT
    Q_INTERFACES(BRSharingService BREpisodeSharing BRFeedSharing BRLinkSharing BRSharingEventHook
                     BRSharingAuthentication)
public:
    // The title falls back to the name, so a service made with "twitter" and 1 is also titled
    // "twitter". The fallback reads m_name because the parameter has been moved from by then; this
    // needs m_name declared before m_title, as members are initialised in declaration order.
    FakeService(QString name, qint64 group, QString title = {})
        : m_name(std::move(name)), m_group(group), m_title(title.isEmpty() ? m_name : std::move(title)) {}

    QString name() const override { return m_name; }
    // Not null, so it counts as a logo, but its pixels are never set: only the 8 by 8 size can be
    // relied on.
    QImage logo() const override { return QImage(8, 8, QImage::Format_ARGB32); }
    QString menuTitle() const override { return m_title; }
    qint64 menuGroup() const override { return m_group; }

    bool canShareEpisode(const BRSharingObject& episode) override {
        // Asking overwrites lastObject just as sharing does, so a test that wants the shared
        // object must look before the next query.
        lastObject = episode;
        return canShare;
    }
    void shareEpisode(const BRSharingObject& episode, const BRSharingHostInfo& hostInfo,
                      BRSharingCompletionHandler completion) override {
        // Recorded before finish(), so an `answer` or a completion can already see the share.
        shares << QStringLiteral("episode");
        lastObject = episode;
        lastHostInfo = hostInfo;
        finish(std::move(completion));
    }
    bool canShareFeed(const BRSharingObject& feed) override {
        lastObject = feed;
        return canShare;
    }
    void shareFeed(const BRSharingObject& feed, const BRSharingHostInfo& hostInfo,
                   BRSharingCompletionHandler completion) override {
        shares << QStringLiteral("feed");
        lastObject = feed;
        lastHostInfo = hostInfo;
        finish(std::move(completion));
    }
    bool canShareLink(const QUrl&) override { return canShare; }
    void shareLink(const QUrl& url, const QString& title, const BRSharingHostInfo& hostInfo,
                   BRSharingCompletionHandler completion) override {
        // Both values go in with one arg() call. Chained calls would search the inserted URL again
        // and could take an escape such as %2F for the marker %2.
        shares << QStringLiteral("link %1 %2").arg(url.toString(), title);
        lastHostInfo = hostInfo;
        finish(std::move(completion));
    }
    bool canHandleEventHook(qint64 event, const BRSharingObject&) override {
        // Noted even when the answer is no, while `events` gets only what is delivered, so a test
        // can tell an event that was offered from one that was handled.
        asked << event;
        return handlesEvents;
    }
    // The host info is dropped here, so lastHostInfo keeps the value of the latest share.
    void eventHook(qint64 event, const BRSharingObject& episode, const BRSharingHostInfo&,
                   BRSharingCompletionHandler completion) override {
        events << event;
        lastObject = episode;
        finish(std::move(completion));
    }
    // Stays 0, meaning no sign-in, unless a derived class or a test sets `method`.
    qint64 authenticationMethod() const override { return method; }
    QUrl httpAuthenticationURL() const override { return QUrl(QStringLiteral("https://service.example/")); }
    void accountHasBeenAuthorized(const BRSharingAccount& account) override {
        authorized << account.accessToken;
    }

    // With `answer` set, the completion is entirely in its hands: it may report a failure, or keep
    // the handler and call it later to leave the share pending. Otherwise success is reported
    // before the share call returns.
    void finish(BRSharingCompletionHandler completion) {
        if (answer)
            answer(completion);
        else
            completion(true, {}, {}, false);
    }

    QString m_name;
    qint64 m_group;
    QString m_title;
    bool canShare = true;
    bool handlesEvents = true;
    qint64 method = 0;
    std::function<void(BRSharingCompletionHandler)> answer;
    QStringList shares;
    QList<qint64> asked;
    QList<qint64> events;
    QStringList authorized;
    BRSharingObject lastObject;
    BRSharingHostInfo lastHostInfo;
};

// A service that signs in by a flow of its own: redirects under its path come to it.
class RedirectService : public FakeService, public BRSharingRedirectHandling {
    Q_OBJECT
    Q_INTERFACES(BRSharingRedirectHandling)
public:
    RedirectService() : FakeService(QStringLiteral("Readability"), 3) {
        method = BRSharingAuthenticationOAuth1;
    }
    QString oAuthRedirectURL() const override { return QStringLiteral("brimlet:///oauth/token/readability"); }
    // Only records the URL; no account is authorized and no completion runs.
    void handleRedirectURL(const QUrl& url) override { redirects << url; }
    QList<QUrl> redirects;
};

// A service that shares links only (no episode facet).
class LinkOnlyService : public QObject, public BRSharingService, public BRLinkSharing {
    Q_OBJECT
    Q_INTERFACES(BRSharingService BRLinkSharing)
public:
    // Does not derive from FakeService, since the episode and feed facets would be inherited along
    // with it.
    QString name() const override { return QStringLiteral("LinkOnly"); }
    // A null image, for the case of a service without a logo.
    QImage logo() const override { return {}; }
    QString menuTitle() const override { return QStringLiteral("Link only"); }
    qint64 menuGroup() const override { return 0; }
    bool canShareLink(const QUrl&) override { return true; }
    void shareLink(const QUrl&, const QString&, const BRSharingHostInfo&,
                   BRSharingCompletionHandler c) override {
        c(true, {}, {}, false);
    }
};

} // namespace sharingtest
