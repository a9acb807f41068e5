/*
 * Hands a shared item to the desktop: to the web browser, the mail program or the clipboard. The
 * base class reduces feeds and episodes to an address and a title and passes them to shareLink(),
 * which each service fills in; e-mail also replaces shareFeed() in order to send two addresses.
 * Outcomes are reported before the share call returns, and success means that the item was handed
 * over, not that the user posted or sent it. A completion may be empty, in which case the work is
 * done without a report.
 */
#include "BRSystemSharingServices.h"

#include "ShareTargetsLogging.h"
#include "ShareTargetsSupport.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>

using namespace sharetargets;

namespace {
const QString kTitle = QStringLiteral("title");
const QString kLink = QStringLiteral("linkURL");
} // namespace

void BRSystemSharingService::shareFeed(const BRSharingObject& feed, const BRSharingHostInfo& hostInfo,
                                       BRSharingCompletionHandler completion) {
    // The feed's web page, not its feed address.
    shareLink(urlValue(feed, kLink), feed.value(kTitle).toString(), hostInfo, std::move(completion));
}

// episodeLink() is used instead of the plain link value because it can fall back to the feed's
// page.
void BRSystemSharingService::shareEpisode(const BRSharingObject& episode, const BRSharingHostInfo& hostInfo,
                                          BRSharingCompletionHandler completion) {
    shareLink(episodeLink(episode), episode.value(kTitle).toString(), hostInfo, std::move(completion));
}

// ---- Twitter ----

QImage BRTwitterSharingService::logo() const {
    return drawnLogo(QColor(0x3a, 0x9a, 0xd9), LogoMark::Letter, QLatin1Char('T'));
}

QString BRTwitterSharingService::menuTitle() const {
    return localized(QStringLiteral("Post on Twitter…"));
}

// Title and address are percent-encoded one by one before they are joined, so a "&" inside them
// cannot start a new parameter: the title "Q&A" becomes "text=Q%26A". An empty part is left out
// altogether. Setting the query replaces one that the configured address may already have.
QUrl BRTwitterSharingService::intentURL(const QUrl& url, const QString& title) {
    QUrl intent(
        setting(QStringLiteral("TwitterIntentURL"), QStringLiteral("https://twitter.com/intent/tweet")));
    QStringList items;
    if (!title.isEmpty())
        items << QStringLiteral("text=") + QString::fromLatin1(QUrl::toPercentEncoding(title));
    if (!url.isEmpty())
        items << QStringLiteral("url=") +
                     QString::fromLatin1(QUrl::toPercentEncoding(url.toString(QUrl::FullyEncoded)));
    intent.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    return intent;
}

void BRTwitterSharingService::shareLink(const QUrl& url, const QString& title, const BRSharingHostInfo&,
                                        BRSharingCompletionHandler completion) {
    // The base address comes from a setting, so the result has to pass isWebURL() before the
    // desktop is asked to open it. A refusal by either of the two leads to the same error below.
    const QUrl intent = intentURL(url, title);
    // Whether the user then posts is up to the web page; the service only knows the page opened.
    const bool opened = isWebURL(intent) && QDesktopServices::openUrl(intent);
    if (!completion)
        return;
    if (opened)
        completion(true, {}, {}, false);
    else
        completion(
            false,
            Error(kBrimletErrorDomain, 0, localized(QStringLiteral("The web browser could not be opened."))),
            {}, false);
}

// ---- E-mail ----

QString BREmailSharingService::name() const {
    // Translated, so the name changes with the user's language and is no fixed key.
    return localized(QStringLiteral("Mail"));
}

QImage BREmailSharingService::logo() const {
    return drawnLogo(QColor(0x4a, 0x7b, 0xd0), LogoMark::Envelope);
}

QString BREmailSharingService::menuTitle() const {
    return localized(QStringLiteral("Send Email…"));
}

// Unlike the base class, this sends both the feed's web page and its "sourceURL", in that order
// and one to a line. A missing one is skipped, and with neither the mail has only its subject.
void BREmailSharingService::shareFeed(const BRSharingObject& feed, const BRSharingHostInfo&,
                                      BRSharingCompletionHandler completion) {
    QStringList lines;
    for (const QString& key : {kLink, QStringLiteral("sourceURL")}) {
        const QUrl url = urlValue(feed, key);
        if (!url.isEmpty())
            lines << url.toString(QUrl::FullyEncoded);
    }
    compose(feed.value(kTitle).toString(), lines, std::move(completion));
}

void BREmailSharingService::shareLink(const QUrl& url, const QString& title, const BRSharingHostInfo&,
                                      BRSharingCompletionHandler completion) {
    // An empty address gives an empty list, not a list with one empty line, so compose() leaves
    // the body out.
    compose(title, url.isEmpty() ? QStringList() : QStringList{url.toString(QUrl::FullyEncoded)},
            std::move(completion));
}

// Starts the mail program with the subject and body filled in and no recipient, which is left to
// the user. The subject "Two words" and one address give five arguments: --utf8, --subject, the
// subject, --body and the address. An option is added together with its value or not at all.
void BREmailSharingService::compose(const QString& subject, const QStringList& lines,
                                    BRSharingCompletionHandler completion) {
    // An argument list, never a command line: the texts come from feeds.
    QStringList arguments{QStringLiteral("--utf8")};
    if (!subject.isEmpty())
        arguments << QStringLiteral("--subject") << subject;
    if (!lines.isEmpty())
        arguments << QStringLiteral("--body") << lines.join(QLatin1Char('\n'));
    // Detached: the mail program may be the user's mail client itself, which must outlive us.
    const QString program = setting(QStringLiteral("EmailCommand"), QStringLiteral("xdg-email"));
    // A process object is needed because the static startDetached() offers no way to redirect
    // standard input.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // The mail program reads from the null device, so it neither waits for nor takes input from
    // our own terminal.
    process.setStandardInputFile(QProcess::nullDevice());
    // True means only that the program was launched; what it does afterwards is not known here.
    const bool started = process.startDetached();
    if (!started)
        qCWarning(lcShareTargets) << "Mail program did not start:" << program;
    if (!completion)
        return;
    if (started)
        completion(true, {}, {}, false);
    else
        completion(
            false,
            Error(kBrimletErrorDomain, 0, localized(QStringLiteral("The mail program could not be opened.")),
                  localized(QStringLiteral("Make sure an e-mail program is set up on this computer."))),
            {}, false);
}

// ---- Clipboard ----

QString BRClipboardSharingService::name() const {
    return localized(QStringLiteral("Clipboard"));
}

QImage BRClipboardSharingService::logo() const {
    return drawnLogo(QColor(0x7a, 0x7f, 0x8a), LogoMark::Link);
}

QString BRClipboardSharingService::menuTitle() const {
    return localized(QStringLiteral("Copy Link"));
}

// Copies the title and the address as two lines, or just the one that is there. With both empty
// the clipboard's text is still replaced, by an empty one.
void BRClipboardSharingService::shareLink(const QUrl& url, const QString& title, const BRSharingHostInfo&,
                                          BRSharingCompletionHandler completion) {
    QStringList lines;
    if (!title.isEmpty())
        lines << title;
    if (!url.isEmpty())
        lines << url.toString(QUrl::FullyEncoded);
    QGuiApplication::clipboard()->setText(lines.join(QLatin1Char('\n')));
    // Setting the clipboard gives no result to test, so this service has no failure to report.
    if (completion)
        completion(true, {}, {}, false);
}
