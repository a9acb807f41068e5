/*
 * Turns a shared feed, episode or link into one Item and hands it to the service's own bookmark(),
 * which does the saving and reports the outcome. The completion is moved along unused, so
 * reporting is left entirely to bookmark().
 */
#include "BRReadingListSharingService.h"

#include "ShareTargetsSupport.h"

using namespace sharetargets;

namespace {

const QString kLink = QStringLiteral("linkURL");
const QString kTitle = QStringLiteral("title");

// The subtitle wins when both are there; with neither, the result is empty.
QString summaryOf(const BRSharingObject& object) {
    const QString subtitle = object.value(QStringLiteral("subtitle")).toString();
    return subtitle.isEmpty() ? object.value(QStringLiteral("summary")).toString() : subtitle;
}

} // namespace

bool BRReadingListSharingService::canShareFeed(const BRSharingObject& feed) {
    return !urlValue(feed, kLink).isEmpty();
}

bool BRReadingListSharingService::canShareEpisode(const BRSharingObject& episode) {
    return !urlValue(episode, kLink).isEmpty();
}

void BRReadingListSharingService::shareFeed(const BRSharingObject& feed, const BRSharingHostInfo&,
                                            BRSharingCompletionHandler completion) {
    bookmark({urlValue(feed, kLink), feed.value(kTitle).toString(), summaryOf(feed)}, std::move(completion));
}

void BRReadingListSharingService::shareEpisode(const BRSharingObject& episode, const BRSharingHostInfo&,
                                               BRSharingCompletionHandler completion) {
    // episodeLink() can supply the feed's page, whereas canShareEpisode() looks at the episode's
    // own link only.
    bookmark({episodeLink(episode), episode.value(kTitle).toString(), summaryOf(episode)},
             std::move(completion));
}

void BRReadingListSharingService::shareLink(const QUrl& url, const QString& title, const BRSharingHostInfo&,
                                            BRSharingCompletionHandler completion) {
    bookmark({url, title, {}}, std::move(completion));
}

// Accounts are matched by name(), so renaming a service would cut it off from its stored accounts.
QList<BRSharingAccount> BRReadingListSharingService::accounts() const {
    return accountsOfType(name());
}

// A completion may be empty, so it is tested before the call.
void BRReadingListSharingService::noAccount(const BRSharingCompletionHandler& completion) {
    if (completion)
        completion(false, {}, {}, false);
}
