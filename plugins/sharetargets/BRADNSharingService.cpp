/*
 * Posts feeds, episodes and links to App.net through a message window. Each share method gathers
 * labelled values for the window and, for feeds and episodes, JSON annotations, then calls
 * compose, which opens it. The window's post block leads to postMessageText, which sends the text
 * and annotations with the account's access token and turns the reply into a completion call. The
 * completion is copied along through these blocks until the user cancels or the post succeeds or
 * fails. m_postMessage holds one window at a time; a new share deletes the one before.
 */
#include "BRADNSharingService.h"

#include "BRAccountStore.h"
#include "BRSharingPostMessageWindowController.h"
#include "ShareTargetsSupport.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace sharetargets;

namespace {

const QString kTitle = QStringLiteral("title");
const QString kLink = QStringLiteral("linkURL");

QString accountBaseURL() {
    return baseURLSetting(QStringLiteral("ADNAccountBaseURL"), QStringLiteral("https://account.app.net"));
}

QString apiBaseURL() {
    return baseURLSetting(QStringLiteral("ADNAPIBaseURL"), QStringLiteral("https://alpha-api.app.net"));
}

QList<BRSharingAccount> accounts() {
    return accountsOfType(QStringLiteral("App.net"));
}

QString usernameOf(const BRSharingAccount& account) {
    // An account without a token counts as having no name. A response body that is not a JSON
    // object also ends in an empty string, because each step of the chain then yields an empty
    // value.
    if (account.accessToken.isEmpty())
        return {};
    return QJsonDocument::fromJson(account.responseBody)
        .object()
        .value(QStringLiteral("username"))
        .toString();
}

void putText(QJsonObject& value, const QString& member, const BRSharingObject& object, const QString& key) {
    // A missing key reads as an empty string too, so in both cases the member is left out instead
    // of being sent empty.
    const QString text = object.value(key).toString();
    if (!text.isEmpty())
        value.insert(member, text);
}

void putURL(QJsonObject& value, const QString& member, const QUrl& url) {
    // Fully encoded, so the JSON carries the URL in its escaped form: a space in the path goes out
    // as %20.
    if (!url.isEmpty())
        value.insert(member, url.toString(QUrl::FullyEncoded));
}

} // namespace

BRADNSharingService::BRADNSharingService(QObject* parent) : BRAccountSharingService(parent) {
    // Without a shared store there is nothing to register the OAuth configuration with, and the
    // service is built without it.
    if (BRAccountStore* store = BRAccountStore::shared()) {
        BROAuth2Configuration configuration;
        configuration.clientIdentifier =
            setting(QStringLiteral("ADNClientID"), QStringLiteral("Pq7rTw2zLm9XcVb4Nd6FgHj3Ks8Ya5Ue"));
        configuration.clientSecret =
            setting(QStringLiteral("ADNClientSecret"), QStringLiteral("Wn4eRy8uIo2pAs6dFg0hJk3lZx7cVb1m"));
        configuration.scope = {QStringLiteral("write_post")};
        configuration.authorizationURL =
            QUrl(accountBaseURL() + QStringLiteral("/oauth/authenticate?adnview=appstore"));
        configuration.tokenURL = QUrl(accountBaseURL() + QStringLiteral("/oauth/access_token"));
        configuration.redirectURL = QUrl(QStringLiteral("brimlet:///oauth/token/adn"));
        configuration.tokenType = QStringLiteral("Bearer");
        store->setConfiguration(name(), configuration);
    }
}

BRADNSharingService::~BRADNSharingService() {
    // The QPointer reads as null once the window has gone, and deleting null does nothing.
    delete m_postMessage.data();
}

QImage BRADNSharingService::logo() const {
    return drawnLogo(QColor(0x5b, 0x5f, 0x6b), LogoMark::Letter, QLatin1Char('A'));
}

QString BRADNSharingService::menuTitle() const {
    return localized(QStringLiteral("Post on App.net…"));
}

QString BRADNSharingService::accountName() const {
    const QList<BRSharingAccount> all = accounts();
    return all.isEmpty() ? QString() : usernameOf(all.first());
}

QJsonArray BRADNSharingService::feedAnnotations(const BRSharingObject& feed) {
    QJsonObject value;
    putText(value, QStringLiteral("title"), feed, kTitle);
    putText(value, QStringLiteral("subtitle"), feed, QStringLiteral("subtitle"));
    putText(value, QStringLiteral("summary"), feed, QStringLiteral("summary"));
    putText(value, QStringLiteral("language"), feed, QStringLiteral("language"));
    putURL(value, QStringLiteral("link"), urlValue(feed, kLink));
    putURL(value, QStringLiteral("image"), urlValue(feed, QStringLiteral("imageURL")));
    const QUrl source = urlValue(feed, QStringLiteral("sourceURL"));
    // The member is a list of objects, here with the feed's single source URL; without a source
    // the whole member is left out.
    if (!source.isEmpty())
        value.insert(QStringLiteral("feeds"), QJsonArray{QJsonObject{{QStringLiteral("feed-url"),
                                                                      source.toString(QUrl::FullyEncoded)}}});
    // The annotation is returned even when value has no members, so sharing a feed always sends
    // one.
    return QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("org.podlove.podcast-description")},
                                  {"value", value}}};
}

QJsonArray BRADNSharingService::episodeAnnotations(const BRSharingObject& episode) {
    // The episode carries its feed as a nested map. If that is missing, the map is empty, and the
    // language and the fallback picture simply drop out.
    const BRSharingObject feed = episode.value(QStringLiteral("feed")).toMap();
    QJsonObject value;
    putText(value, QStringLiteral("title"), episode, kTitle);
    putText(value, QStringLiteral("subtitle"), episode, QStringLiteral("subtitle"));
    putText(value, QStringLiteral("summary"), episode, QStringLiteral("summary"));
    putText(value, QStringLiteral("language"), feed, QStringLiteral("language"));
    putURL(value, QStringLiteral("link"), urlValue(episode, kLink));
    // The episode's own picture comes first; the feed's stands in when the episode has none.
    QUrl image = urlValue(episode, QStringLiteral("imageURL"));
    if (image.isEmpty())
        image = urlValue(feed, QStringLiteral("imageURL"));
    putURL(value, QStringLiteral("image"), image);
    QJsonArray media;
    for (const QVariant& item : episode.value(QStringLiteral("media")).toList()) {
        const BRSharingObject medium = item.toMap();
        QJsonObject file;
        putText(file, QStringLiteral("file-mime-type"), medium, QStringLiteral("mimeType"));
        putURL(file, QStringLiteral("file-url"), urlValue(medium, QStringLiteral("fileURL")));
        // A medium with neither a type nor a URL would add an empty object, so it is skipped; one
        // with only a URL is still listed.
        if (!file.isEmpty())
            media.append(file);
    }
    if (!media.isEmpty())
        value.insert(QStringLiteral("media-files"), media);
    return QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("org.podlove.episode-description")},
                                  {"value", value}}};
}

void BRADNSharingService::shareFeed(const BRSharingObject& feed, const BRSharingHostInfo&,
                                    BRSharingCompletionHandler completion) {
    compose({{localized(QStringLiteral("Podcast Title")), feed.value(kTitle)},
             {localized(QStringLiteral("Website URL")), feed.value(kLink)},
             {localized(QStringLiteral("Podcast URL")), feed.value(QStringLiteral("sourceURL"))}},
            feedAnnotations(feed), std::move(completion));
}

void BRADNSharingService::shareEpisode(const BRSharingObject& episode, const BRSharingHostInfo&,
                                       BRSharingCompletionHandler completion) {
    const QUrl link = episodeLink(episode);
    // A missing link is passed as an invalid QVariant, because a QVariant holding an empty QUrl
    // would still count as valid.
    compose({{localized(QStringLiteral("Episode Title")), episode.value(kTitle)},
             {localized(QStringLiteral("Episode URL")), link.isEmpty() ? QVariant() : QVariant(link)},
             {localized(QStringLiteral("Podcast Title")),
              episode.value(QStringLiteral("feed")).toMap().value(kTitle)}},
            episodeAnnotations(episode), std::move(completion));
}

void BRADNSharingService::shareLink(const QUrl& url, const QString& title, const BRSharingHostInfo&,
                                    BRSharingCompletionHandler completion) {
    // A link has no annotations: the empty array makes postMessageText leave that member out and
    // send the text alone.
    compose({{localized(QStringLiteral("Link Title")), title.isEmpty() ? QVariant() : QVariant(title)},
             {localized(QStringLiteral("Link URL")), url.isEmpty() ? QVariant() : QVariant(url)}},
            {}, std::move(completion));
}

void BRADNSharingService::compose(const QList<QPair<QString, QVariant>>& content,
                                  const QJsonArray& annotations, BRSharingCompletionHandler completion) {
    const QList<BRSharingAccount> all = accounts();
    if (all.isEmpty())
        return; // the host signs in before it shares
    delete m_postMessage.data();
    m_postMessage = BRSharingPostMessageWindowController::postMessageWindowControllerForSharingService(*this);
    m_postMessage->setUsername(usernameOf(all.last()));
    m_postMessage->setInsertableContent(content);
    // Cancelling is reported as success with no error and no message. The last argument tells the
    // two apart: it is true only after a post went through.
    m_postMessage->setDidCancelBlock([completion] {
        if (completion)
            completion(true, {}, {}, false);
    });
    // The window's block holds the service weakly and does nothing once the service has gone.
    QPointer<BRADNSharingService> self(this);
    m_postMessage->setShouldPostBlock([self, annotations, completion](const QString& text) {
        if (self)
            self->postMessageText(text, annotations, completion);
    });
    m_postMessage->showWindow();
}

void BRADNSharingService::postMessageText(const QString& text, const QJsonArray& annotations,
                                          BRSharingCompletionHandler completion) {
    // The accounts are read again at this point, since they may have changed while the window was
    // open. With none left nothing is sent: the window closes and the completion gets the
    // authentication error.
    const QList<BRSharingAccount> all = accounts();
    // The reply needs its own pointer to the window. By the time it arrives a new share may have
    // put another window in m_postMessage, and that one must stay open; if the old window was
    // deleted, this pointer is null.
    QPointer<BRSharingPostMessageWindowController> window = m_postMessage;
    if (all.isEmpty()) {
        if (window)
            window->closeWindow();
        if (completion)
            completion(false, Error(kURLErrorDomain, kBRSharingAuthenticationRequired), {}, false);
        return;
    }
    HVHTTPRequest request(Url(apiBaseURL() + QStringLiteral("/stream/0/posts")), kRequestTimeout);
    request.setHTTPMethod("POST");
    request.setValue("Bearer " + all.last().accessToken.toUtf8(), "Authorization");
    request.setValue("application/json", "Content-Type");
    QJsonObject body{{QStringLiteral("text"), text}};
    if (!annotations.isEmpty())
        body.insert(QStringLiteral("annotations"), annotations);
    request.setHTTPBody(QJsonDocument(body).toJson(QJsonDocument::Compact));
    send(this, request, [window, completion](const HTTPResult& result) {
        // The window closes whatever the outcome, and before the completion runs.
        if (window)
            window->closeWindow();
        if (!completion)
            return;
        QJsonParseError parseError;
        // A missing body is parsed as empty data, which is a parse error; answer is then an empty
        // document, and object() below gives an empty object.
        const QJsonDocument answer = QJsonDocument::fromJson(result.body.value_or(QByteArray()), &parseError);
        const bool isObject =
            result.body && parseError.error == QJsonParseError::NoError && answer.isObject();
        // Success takes both status 200 and a JSON object as the body. A 200 with any other body
        // falls through to result.error or, when that is not set, to an error with code 200.
        if (isObject && result.response.statusCode() == 200) {
            completion(true, {}, localized(QStringLiteral("Posted on App.net")), true);
        } else if (result.error) {
            completion(false, result.error, {}, false);
        } else {
            // The server answered, but not with a success. Its status becomes the error's code,
            // 403 for instance, and the members error and error_description, where present, become
            // the description and the recovery suggestion. A body that is not an object has
            // neither, so the code is all that is set here.
            Error error(QStringLiteral("AppNetErrorDomain"), result.response.statusCode());
            const QJsonObject object = answer.object();
            if (object.contains(QStringLiteral("error")))
                error.setLocalizedDescription(object.value(QStringLiteral("error")).toString());
            if (object.contains(QStringLiteral("error_description")))
                error.setRecoverySuggestion(object.value(QStringLiteral("error_description")).toString());
            completion(false, error, {}, false);
        }
    });
}
