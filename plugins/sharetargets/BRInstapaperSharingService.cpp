#include "BRInstapaperSharingService.h"

#include "BRAccountStore.h"
#include "ShareTargetsSupport.h"

using namespace sharetargets;

namespace {

const QString kLink = QStringLiteral("linkURL");
const QString kTitle = QStringLiteral("title");
const QString kErrorDomain = QStringLiteral("InstapaperErrorDomain");

QString selectionOf(const BRSharingObject& object) {
    const QString subtitle = object.value(QStringLiteral("subtitle")).toString();
    return subtitle.isEmpty() ? object.value(QStringLiteral("summary")).toString() : subtitle;
}

QByteArray formValue(const QString& text) {
    return QUrl::toPercentEncoding(text);
}

} // namespace

QImage BRInstapaperSharingService::logo() const {
    return drawnLogo(QColor(0x22, 0x22, 0x22), LogoMark::Letter, QLatin1Char('I'));
}

QString BRInstapaperSharingService::menuTitle() const {
    return localized(QStringLiteral("Add to Instapaper"));
}

QUrl BRInstapaperSharingService::httpAuthenticationURL() const {
    QString base = setting(QStringLiteral("InstapaperBaseURL"), QStringLiteral("https://www.instapaper.com"));
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QStringLiteral("/api/add"));
}

bool BRInstapaperSharingService::credentials(QString* username, QString* password) {
    BRAccountStore* store = BRAccountStore::shared();
    const QList<BRSharingAccount> accounts =
        store ? store->accountsWithAccountType(QStringLiteral("Instapaper")) : QList<BRSharingAccount>();
    if (accounts.isEmpty())
        return false;
    // A name cannot hold ":", a password may: split at the first one only.
    const QString token = accounts.last().accessToken;
    const qsizetype colon = token.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    if (username)
        *username = token.left(colon);
    if (password)
        *password = token.mid(colon + 1);
    return true;
}

QString BRInstapaperSharingService::accountName() const {
    QString username;
    return credentials(&username, nullptr) ? username : QString();
}

bool BRInstapaperSharingService::canShareFeed(const BRSharingObject& feed) {
    return !urlValue(feed, kLink).isEmpty();
}

bool BRInstapaperSharingService::canShareEpisode(const BRSharingObject& episode) {
    return !urlValue(episode, kLink).isEmpty();
}

void BRInstapaperSharingService::shareFeed(const BRSharingObject& feed, const BRSharingHostInfo&,
                                           BRSharingCompletionHandler completion) {
    bookmark(urlValue(feed, kLink), feed.value(kTitle).toString(), selectionOf(feed), std::move(completion));
}

void BRInstapaperSharingService::shareEpisode(const BRSharingObject& episode, const BRSharingHostInfo&,
                                              BRSharingCompletionHandler completion) {
    bookmark(episodeLink(episode), episode.value(kTitle).toString(), selectionOf(episode),
             std::move(completion));
}

void BRInstapaperSharingService::shareLink(const QUrl& url, const QString& title, const BRSharingHostInfo&,
                                           BRSharingCompletionHandler completion) {
    bookmark(url, title, {}, std::move(completion));
}

void BRInstapaperSharingService::bookmark(const QUrl& url, const QString& title, const QString& selection,
                                          BRSharingCompletionHandler completion) {
    QString username, password;
    if (!credentials(&username, &password)) {
        if (completion)
            completion(false, {}, {}, false);
        return;
    }
    QByteArrayList parts{"url=" + formValue(url.toString(QUrl::FullyEncoded))};
    if (!title.isEmpty())
        parts << "title=" + formValue(title);
    if (!selection.isEmpty())
        parts << "selection=" + formValue(selection);
    HVHTTPRequest request(Url(httpAuthenticationURL()), kRequestTimeout);
    request.setHTTPMethod("POST");
    request.setValue("application/x-www-form-urlencoded", "Content-Type");
    request.setHTTPBody(parts.join('&'));
    send(
        this, request,
        [completion](const HTTPResult& result) {
            if (!completion)
                return;
            const int status = result.response.statusCode();
            if (result.error) {
                completion(false, result.error, QStringLiteral("connection error"), false);
            } else if (status == 201) {
                completion(true, {}, localized(QStringLiteral("Added to Instapaper")), true);
            } else if (status == 401 || status == 403) {
                completion(false, Error(kURLErrorDomain, kBRSharingAuthenticationRequired),
                           QStringLiteral("authentication error"), false);
            } else if (status == 400) {
                completion(false,
                           Error(kErrorDomain, 400, localized(QStringLiteral("Error sending to Instapaper.")),
                                 localized(QStringLiteral("Probably exceeded the rate limit."))),
                           {}, false);
            } else if (status == 500) {
                completion(false,
                           Error(kErrorDomain, 500, localized(QStringLiteral("Error sending to Instapaper.")),
                                 localized(QStringLiteral(
                                     "The service encountered an error. Please try again later."))),
                           {}, false);
            } else {
                completion(false, Error(kErrorDomain, status), {}, false);
            }
        },
        nullptr, username, password);
}
