/*
 * Connects the shell's sharing interfaces to the shared sharing manager: redirect URLs, plug-in
 * installs and playback events are all forwarded to it. The Flattr sign-in works on a host's list
 * of services instead, looking its service up anew on each call.
 */
#include "BRSharingHostBridge.h"

#include "BRSharingManager.h"
#include "CDEpisode.h"
#include "Url.h"

namespace {

// Keeps no state, so each call of playbackSharing() can hand out a new object.
class PlaybackEvents : public PlaybackSharing {
public:
    void triggerEvent(Event event, CDEpisode* episode) override {
        BRSharingManager::sharedManager()->triggerEvent(event, episode);
    }
};

} // namespace

void BRSharingHostBridge::handleOAuthCallbackURL(const Url& url) {
    BRSharingManager::sharedManager()->handleOAuthCallbackURL(QUrl(url.string()));
}

bool BRSharingHostBridge::installPluginAtPath(const QString& path, Error* error, bool* restartRequired) {
    return BRSharingManager::sharedManager()->installPluginAtPath(path, error, restartRequired);
}

std::shared_ptr<PlaybackSharing> BRSharingHostBridge::playbackSharing() {
    return std::make_shared<PlaybackEvents>();
}

QObject* BRFlattrSignIn::service() const {
    if (!m_host)
        return nullptr;
    // Objects that the manager does not recognise as a sharing service are skipped.
    for (QObject* object : m_host->services())
        if (BRSharingService* service = BRSharingManager::service(object);
            service && service->name() == QLatin1String("Flattr"))
            return object;
    return nullptr;
}

bool BRFlattrSignIn::isSignedIn() {
    QObject* flattr = service();
    // A null host already gives a null service, so m_host is not touched in that case.
    return flattr && m_host->hasAccount(flattr);
}

void BRFlattrSignIn::signIn(QWidget* modalWindow, std::function<void()> completion) {
    QObject* flattr = service();
    // Without the service nothing starts, and `completion` is not called.
    if (!flattr)
        return;
    m_host->setModalWindow(modalWindow);
    m_host->signInService(flattr, std::move(completion));
}
