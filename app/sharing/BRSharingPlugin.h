#pragma once

// The contract between the application and its sharing plug-ins. A plug-in is a folder
// "Name.brplugin" holding a Qt plug-in whose root object implements BRSharingPlugin; its services
// are QObjects implementing BRSharingService and any of the optional facets below, which the host
// finds with qobject_cast. Everything here is called on the main thread, and every callback is
// expected back on the main thread. Plug-ins need nothing of the application but these headers
// (and the shared libraries HVFoundation and the platform layer).

#include "Error.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class QWidget;

// The version of this contract. A plug-in declares the one it was built against in its metadata
// ("contractVersion"); the host loads only plug-ins of its own version.
inline constexpr int kBRSharingContractVersion = 1;

// A feed, an episode or a medium travels to a service as a map of its properties (QString,
// QDateTime, numbers, QUrl, and for to-many relationships a QVariantList of such maps); a shared
// episode carries its feed's map under "feed". An empty map stands for "no object".
using BRSharingObject = QVariantMap;

// Host info: {"view": the widget the share started from (QObject*), "rect": its bounds in window
// coordinates (QRect)}, or empty.
using BRSharingHostInfo = QVariantMap;

// Called by the service exactly once per share or event, on the main thread, when the work has
// ended. Success with a message shows it as a notification; failure carries an error, which the
// host presents for shares. An error of kURLErrorDomain with code kBRSharingAuthenticationRequired
// means the stored credentials were refused: the host signs the service out and tries again.
using BRSharingCompletionHandler =
    std::function<void(bool success, const Error& error, const QString& message, bool playSound)>;

inline constexpr qint64 kBRSharingAuthenticationRequired = -1013;

// Event codes. An event that came through sync carries kBRSharingEventSyncFlag above the code and
// arrives sign-extended (negative); the code is the value AND 0x7FFFFFFF.
enum BRSharingEvent : qint64 {
    BRSharingEventStartedPlaying = 0,
    BRSharingEventPlayedToEnd = 1,
    BRSharingEventStarred = 2,
};
inline constexpr qint64 kBRSharingEventSyncFlag = 0x80000000LL;
inline constexpr qint64 sharingEventFromSync(qint64 code) {
    return qint64(qint32(quint32(kBRSharingEventSyncFlag + code)));
}
inline constexpr qint64 sharingEventCode(qint64 event) {
    return event & 0x7FFFFFFF;
}
inline constexpr bool sharingEventIsFromSync(qint64 event) {
    return (event & kBRSharingEventSyncFlag) != 0;
}

// Authentication methods a service may give (BRSharingAuthentication::authenticationMethod).
enum BRSharingAuthenticationMethod : qint64 {
    BRSharingAuthenticationNone = 0,
    BRSharingAuthenticationOAuth1 = 1,   // a web sign-in through the account store
    BRSharingAuthenticationOAuth2 = 2,   // the same, for the host
    BRSharingAuthenticationPassword = 3, // user name and password, kept as one account token
};

// Menu groups of the built-in services: 0 browser, 1 posting, 3 reading lists, 4 messages,
// 5 donations.

// ---- The service: required members ----
class BRSharingService {
public:
    virtual ~BRSharingService() = default;
    // The service's identity: its switch "<name>_Enabled", its account type, duplicate test.
    virtual QString name() const = 0;
    virtual QImage logo() const = 0;
    // The title of its share menu items, already localised.
    virtual QString menuTitle() const = 0;
    virtual qint64 menuGroup() const = 0;
};

// ---- Optional facets; the host asks for each with qobject_cast ----

// Feeds: items are enabled when canShareFeed says yes, and only then is shareFeed sent.
class BRFeedSharing {
public:
    virtual ~BRFeedSharing() = default;
    virtual bool canShareFeed(const BRSharingObject& feed) = 0;
    virtual void shareFeed(const BRSharingObject& feed, const BRSharingHostInfo& hostInfo,
                           BRSharingCompletionHandler completion) = 0;
};

// Episodes. Only services with this facet show in share menus at all (also the feed and link menus).
class BREpisodeSharing {
public:
    virtual ~BREpisodeSharing() = default;
    virtual bool canShareEpisode(const BRSharingObject& episode) = 0;
    virtual void shareEpisode(const BRSharingObject& episode, const BRSharingHostInfo& hostInfo,
                              BRSharingCompletionHandler completion) = 0;
};

// Links found in show notes: the URL and its text (possibly empty).
class BRLinkSharing {
public:
    virtual ~BRLinkSharing() = default;
    virtual bool canShareLink(const QUrl& url) = 0;
    virtual void shareLink(const QUrl& url, const QString& title, const BRSharingHostInfo& hostInfo,
                           BRSharingCompletionHandler completion) = 0;
};

// Playback and star events, for every loaded service with this facet, switched on or not. The
// episode map has no "feed" entry; an object that is no episode travels as an empty map.
class BRSharingEventHook {
public:
    virtual ~BRSharingEventHook() = default;
    virtual bool canHandleEventHook(qint64 event, const BRSharingObject& episode) = 0;
    virtual void eventHook(qint64 event, const BRSharingObject& episode, const BRSharingHostInfo& hostInfo,
                           BRSharingCompletionHandler completion) = 0;
};

// The service's own settings, shown under its switch in the sharing preferences. The service
// keeps owning the widget.
class BRSharingPreferences {
public:
    virtual ~BRSharingPreferences() = default;
    virtual QWidget* preferencesView() = 0;
};

class BRSharingAccount;

// Services that need an account before they share.
class BRSharingAuthentication {
public:
    virtual ~BRSharingAuthentication() = default;
    // One of BRSharingAuthenticationMethod; other values need no account.
    virtual qint64 authenticationMethod() const = 0;
    // With the password method: the server whose host the credentials window names.
    virtual QUrl httpAuthenticationURL() const { return {}; }
    // A web sign-in opens on the URL the account store prepared; a service may change it. Answer
    // once, on the main thread: ok with a URL opens the sign-in window there, anything else cancels.
    virtual void customizedOAuthAuthorizeURL(const QUrl& url,
                                             std::function<void(bool ok, const QUrl& url)> done) {
        done(true, url);
    }
    // The size of the sign-in window; an invalid size keeps the window's own.
    virtual QSizeF optimalAuthorizationWindowSize() const { return {}; }
    // After a sign-in the host started has completed, with the new account.
    virtual void accountHasBeenAuthorized(const BRSharingAccount& account) { Q_UNUSED(account); }
};

// Services that sign in by a flow of their own: sign-in redirects whose path begins with the path
// of oAuthRedirectURL go to handleRedirectURL instead of the account store. The service ends its
// sign-in by giving the account store an access token for its type.
class BRSharingRedirectHandling {
public:
    virtual ~BRSharingRedirectHandling() = default;
    virtual QString oAuthRedirectURL() const = 0;
    virtual void handleRedirectURL(const QUrl& url) = 0;
};

// Services with an account line in the preferences (and a Sign In / Sign Out button there).
class BRSharingAccountName {
public:
    virtual ~BRSharingAccountName() = default;
    // The signed-in user's name, or empty when unknown.
    virtual QString accountName() const = 0;
};

// ---- The plug-in's root object ----
class BRSharingPlugin {
public:
    virtual ~BRSharingPlugin() = default;
    // Every service of the plug-in, each a QObject implementing BRSharingService; asked once, right
    // after the host created the root object. The plug-in keeps owning them; they live as long as
    // the process.
    virtual QList<QObject*> shareTargets() = 0;
};

#define BRSharingPlugin_iid "org.brimlet.BRSharingPlugin/1"

Q_DECLARE_INTERFACE(BRSharingPlugin, BRSharingPlugin_iid)
Q_DECLARE_INTERFACE(BRSharingService, "org.brimlet.BRSharingService/1")
Q_DECLARE_INTERFACE(BRFeedSharing, "org.brimlet.BRFeedSharing/1")
Q_DECLARE_INTERFACE(BREpisodeSharing, "org.brimlet.BREpisodeSharing/1")
Q_DECLARE_INTERFACE(BRLinkSharing, "org.brimlet.BRLinkSharing/1")
Q_DECLARE_INTERFACE(BRSharingEventHook, "org.brimlet.BRSharingEventHook/1")
Q_DECLARE_INTERFACE(BRSharingPreferences, "org.brimlet.BRSharingPreferences/1")
Q_DECLARE_INTERFACE(BRSharingAuthentication, "org.brimlet.BRSharingAuthentication/1")
Q_DECLARE_INTERFACE(BRSharingRedirectHandling, "org.brimlet.BRSharingRedirectHandling/1")
Q_DECLARE_INTERFACE(BRSharingAccountName, "org.brimlet.BRSharingAccountName/1")
