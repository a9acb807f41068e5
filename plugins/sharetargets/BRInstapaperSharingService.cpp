/*
 * Adds a page to the user's Instapaper list with one form POST and turns the HTTP status of the
 * answer into a result for the host. The account store keeps name and password as a single token,
 * which credentials() splits on each use, so nothing is cached here. bookmark() takes the pair
 * from there, builds the form and leaves the rest to the answer handler; accountName() uses the
 * same split and shows just the name.
 */
#include "BRInstapaperSharingService.h"

#include "BRAccountStore.h"
#include "ShareTargetsSupport.h"

using namespace sharetargets;

namespace {

const QString kErrorDomain = QStringLiteral("InstapaperErrorDomain");

// Escapes "&", "=", "+" and anything else outside letters, digits and "-._~", so a title such as
// "A&B" (sent as "A%26B") cannot end its field early.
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
    return QUrl(
        baseURLSetting(QStringLiteral("InstapaperBaseURL"), QStringLiteral("https://www.instapaper.com")) +
        QStringLiteral("/api/add"));
}

// Reads the last account in the store's list. Either pointer may be null when the caller wants
// just one half, as accountName() does. On false, neither target has been written.
bool BRInstapaperSharingService::credentials(QString* username, QString* password) {
    const QList<BRSharingAccount> accounts = accountsOfType(QStringLiteral("Instapaper"));
    if (accounts.isEmpty())
        return false;
    // A name cannot hold ":", a password may: split at the first one only.
    const QString token = accounts.last().accessToken;
    // With "ann:pa:ss" the colon is at 3: the name is "ann" and the password "pa:ss".
    const qsizetype colon = token.indexOf(QLatin1Char(':'));
    // A token without a colon has no password to send, so it is treated like a missing account.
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

// The request goes out only with complete credentials; otherwise noAccount gets the completion
// handler and nothing is sent. The handler is copied into the answer lambda because the answer can
// arrive after this method has returned.
void BRInstapaperSharingService::bookmark(const Item& item, BRSharingCompletionHandler completion) {
    QString username, password;
    if (!credentials(&username, &password)) {
        noAccount(completion);
        return;
    }
    const QUrl& url = item.url;
    const QString& title = item.title;
    const QString& selection = item.summary;
    // The address is always sent, while title and selection are left out when empty rather than
    // sent as blank fields.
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
            // An error from send takes precedence; the status decides only when there is none.
            if (result.error) {
                completion(false, result.error, QStringLiteral("connection error"), false);
            } else if (status == 201) {
                completion(true, {}, localized(QStringLiteral("Added to Instapaper")), true);
            } else if (status == 401 || status == 403) {
                // Rejected credentials are reported in the URL error domain, not in the service's
                // own, so the host sees the general "authentication required" code instead of a
                // bare 401 or 403.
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
                // Any status not handled above counts as a failure, even another 2xx: 201 is the
                // one answer that means the page was added. The status itself becomes the error
                // code.
                completion(false, Error(kErrorDomain, status), {}, false);
            }
        },
        nullptr, username, password);
}
