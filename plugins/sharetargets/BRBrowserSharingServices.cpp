/*
 * Opens an item's web address in the default browser, either the page itself or, for an episode,
 * its player at the listening position. The can-share tests and the shares read the same keys of
 * the item, and both services end in openInBrowser, which checks the address again before it hands
 * it to the desktop. The outcome goes back through the completion handler before the share method
 * returns. No state is kept between shares.
 */
#include "BRBrowserSharingServices.h"

#include "ShareTargetsLogging.h"
#include "ShareTargetsSupport.h"

#include <QDesktopServices>

#include <cmath>

using namespace sharetargets;

namespace {

const QString kLink = QStringLiteral("linkURL");
const QString kDeepLink = QStringLiteral("deeplinkURL");

// Only web pages go to the browser: a feed's link could name any program's scheme.
void openInBrowser(const QUrl& url, const BRSharingCompletionHandler& completion) {
    if (!isWebURL(url)) {
        qCWarning(lcShareTargets) << "Not opening a link that is no web address, scheme:" << url.scheme();
        // The refusal carries neither an error nor a text. The log gets only the scheme, not the
        // address itself.
        if (completion)
            completion(false, {}, {}, false);
        return;
    }
    // A browser that fails to show the page is its own business: the share counts as done.
    QDesktopServices::openUrl(url);
    // Callers may pass an empty handler, and calling an empty std::function would throw.
    if (completion)
        completion(true, {}, {}, false);
}

} // namespace

QString BRShowInBrowserSharingService::name() const {
    return localized(QStringLiteral("Browser"));
}

QImage BRShowInBrowserSharingService::logo() const {
    return drawnLogo(QColor(0x2f, 0x80, 0xb8), LogoMark::Globe);
}

QString BRShowInBrowserSharingService::menuTitle() const {
    return localized(QStringLiteral("Show in Browser"));
}

bool BRShowInBrowserSharingService::canShareFeed(const BRSharingObject& feed) {
    return isWebURL(urlValue(feed, kLink));
}

bool BRShowInBrowserSharingService::canShareEpisode(const BRSharingObject& episode) {
    return isWebURL(urlValue(episode, kLink));
}

bool BRShowInBrowserSharingService::canShareLink(const QUrl& url) {
    return isWebURL(url);
}

void BRShowInBrowserSharingService::shareFeed(const BRSharingObject& feed, const BRSharingHostInfo&,
                                              BRSharingCompletionHandler completion) {
    openInBrowser(urlValue(feed, kLink), completion);
}

void BRShowInBrowserSharingService::shareEpisode(const BRSharingObject& episode, const BRSharingHostInfo&,
                                                 BRSharingCompletionHandler completion) {
    openInBrowser(urlValue(episode, kLink), completion);
}

void BRShowInBrowserSharingService::shareLink(const QUrl& url, const QString&, const BRSharingHostInfo&,
                                              BRSharingCompletionHandler completion) {
    openInBrowser(url, completion);
}

QString BRListenOnWebSharingService::name() const {
    return localized(QStringLiteral("Web Playback"));
}

QImage BRListenOnWebSharingService::logo() const {
    return drawnLogo(QColor(0xd9, 0x82, 0x2b), LogoMark::Play);
}

QString BRListenOnWebSharingService::menuTitle() const {
    return localized(QStringLiteral("Play in Browser"));
}

bool BRListenOnWebSharingService::canShareEpisode(const BRSharingObject& episode) {
    // Either address is enough, since playerURL can build the player's address from the plain link
    // or from the deep link.
    return isWebURL(urlValue(episode, kLink)) || isWebURL(urlValue(episode, kDeepLink));
}

// Builds the address as text: the chosen link in its encoded form, then the time. A position of
// 3725.25 seconds gives t=3725 and ms=250, so the fragment reads "t=01:02:05.250". The deep link
// wins when both are present.
QUrl BRListenOnWebSharingService::playerURL(const BRSharingObject& episode) {
    const QUrl link = urlValue(episode, kLink);
    const QUrl deepLink = urlValue(episode, kDeepLink);
    if (link.isEmpty() && deepLink.isEmpty())
        return {};
    double position = episode.value(QStringLiteral("position")).toDouble();
    // Converting NaN, an infinity or a huge value to an integer is undefined, and a negative
    // position would give negative fields. A missing position already reads as 0, so playback
    // starts at the beginning.
    if (!std::isfinite(position) || position < 0)
        position = 0;
    // Truncates to whole seconds. The hours below are not wrapped at a day, and the field width of
    // 2 is a minimum: 100 hours print as "100".
    const qint64 t = qint64(position);
    const qint64 ms = qint64(position * 1000.0) % 1000;
    const QString fragment = QStringLiteral("t=%1:%2:%3.%4")
                                 .arg(t / 3600, 2, 10, QLatin1Char('0'))
                                 .arg((t / 60) % 60, 2, 10, QLatin1Char('0'))
                                 .arg(t % 60, 2, 10, QLatin1Char('0'))
                                 .arg(ms);
    // A deep link already ends where the time belongs; a plain link takes it as its fragment.
    if (!deepLink.isEmpty())
        return QUrl(deepLink.toString(QUrl::FullyEncoded) + fragment);
    // The "#" is added here because a plain link has no place prepared for the time, unlike the
    // deep link above.
    return QUrl(link.toString(QUrl::FullyEncoded) + QLatin1Char('#') + fragment);
}

void BRListenOnWebSharingService::shareEpisode(const BRSharingObject& episode, const BRSharingHostInfo&,
                                               BRSharingCompletionHandler completion) {
    openInBrowser(playerURL(episode), completion);
}
