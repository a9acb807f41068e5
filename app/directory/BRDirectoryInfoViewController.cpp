/*
 * Turns a podcast entry into an HTML page and shows it in a web view, with a Subscribe button
 * beside it. loadView takes the feed from the item when it is there; otherwise it resolves the
 * address, checks it and queues a parser, and both ways meet in loadContent. That sets the button
 * and gives the web view the document built by documentHTML and contentHTML. Success arrives
 * through the view's loadFinished signal and failure from the address check or the parser; both
 * end in finish(), which passes on the first outcome alone.
 */
#include "BRDirectoryInfoViewController.h"

#include "BRActivityManager.h"
#include "BRDirectoryDisplayNames.h"
#include "BREpisode.h"
#include "BRPagedFeedParser.h"
#include "CDFeed.h"
#include "DatabaseManager.h"
#include "DirectoryLogging.h"
#include "DirectorySettings.h"
#include "FeedHTML.h"
#include "FeedWebPage.h"
#include "Localization.h"

#include <QLocale>
#include <QVBoxLayout>
#include <QWebEngineView>

#include <algorithm>

using FeedHTML::escaped;

namespace {

// The content policy blocks scripts and remote loads: inline styles and data: images are what
// remains. Markup added to the page has to work within that.
const char* kTemplate = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; img-src data:">
<style>
body { font-family: sans-serif; font-size: 12px; margin: 12px; color: #222; }
#description { margin-bottom: 12px; }
td.label { color: #777; text-align: right; padding-right: 8px; white-space: nowrap; }
.category_arrow { display: inline; color: #999; }
#episodes { margin-top: 12px; border-top: 1px solid #ddd; }
td.row { padding: 4px 6px; }
td.even { background: #f4f5f7; }
div.date { color: #777; text-align: right; }
</style></head>
<body>###BUTTONS######CONTENT###</body></html>)";

// Both arguments go in as HTML, so callers escape feed text first. The two-argument arg() replaces
// in one pass, so a "%2" inside a feed's title stays as text.
QString row(const QString& label, const QString& value) {
    return QStringLiteral("<tr><td class=\"label\" valign=\"top\">%1</td><td valign=\"top\">%2</td></tr>")
        .arg(label, value);
}

} // namespace

BRDirectoryInfoViewController::BRDirectoryInfoViewController(std::unique_ptr<BRDirectoryItem> item,
                                                             QWidget* parent)
    : BRNavigationChildViewController(parent), m_item(std::move(item)) {
    // loadView uses m_item without a check, so a null item is replaced by an empty one.
    if (!m_item)
        m_item = std::make_unique<BRDirectoryItem>();
}

BRDirectoryInfoViewController*
BRDirectoryInfoViewController::viewControllerWithURL(std::unique_ptr<BRDirectoryItem> item, QWidget* parent) {
    return new BRDirectoryInfoViewController(std::move(item), parent);
}

BRDirectoryInfoViewController::~BRDirectoryInfoViewController() {
    if (m_parser)
        m_parser->cancel();
}

void BRDirectoryInfoViewController::loadView() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_webview = new QWebEngineView(this);
    // Feed content is shown, never run; links leave only for the desktop's browser or mail.
    auto* page = new FeedWebPage(false, m_webview);
    m_webview->setPage(page);
    m_webview->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(m_webview);
    QPointer<BRDirectoryInfoViewController> self(this);
    connect(m_webview, &QWebEngineView::loadFinished, this, [self](bool) {
        // Only the generated document's first finished load counts.
        if (self)
            self->finish(true, Error());
    });

    m_feed = m_item->feed();
    // Hidden until loadContent has a feed to subscribe to; after a failed fetch it stays hidden.
    setNavigationButtonHidden(true);
    if (m_feed) {
        loadContent();
        return;
    }
    // A store page is first resolved to the feed it names; other addresses come back unchanged.
    // The check follows this step because the address found on a store page needs it as well.
    m_item->scrapeFeedURLFromITunesURL(m_item->preferedFeedURL(), [self](const Url& feedURL) {
        if (!self)
            return;
        // Addresses from directory and store answers are fetched only over http and https.
        if (!DirectorySettings::isFetchable(feedURL)) {
            self->finish(false, Error(QStringLiteral("kPodcastFeedParserErrorDomain"), 0,
                                      ls(QStringLiteral("Error reading podcast."))));
            return;
        }
        auto parser = std::make_shared<BRPagedFeedParser>();
        parser->setUrl(feedURL);
        parser->setDontAskForCredentials(true);
        parser->setDidParseFeedBlock([self](const BRFeedPtr& feed) {
            if (!self)
                return;
            self->m_parser.reset();
            self->m_feed = feed;
            self->loadContent();
        });
        parser->setDidEndWithError([self](const Error& error) {
            if (!self)
                return;
            // Dropped before reporting, so that the destructor does not cancel a parser that has
            // already ended.
            self->m_parser.reset();
            self->finish(false, error);
        });
        // Held while it runs, so that closing the page can cancel it.
        self->m_parser = parser;
        BRActivityManager::sharedManager()->concurrentActivityQueue()->addOperation(parser);
    });
}

// A null feed gives true, and so does a missing database, since nothing is then known to be
// stored. The address the feed moved to is looked up only when its source address finds nothing; a
// match under the source address decides alone.
bool BRDirectoryInfoViewController::canSubscribeFeed(const BRFeed* feed) {
    if (!feed)
        return true;
    DatabaseManager* store = DatabaseManager::sharedDatabaseManager();
    CDFeed* stored = store ? store->feedWithSourceURL(feed->sourceURL()) : nullptr;
    if (!stored && store && !feed->changedSourceURL().isEmpty())
        stored = store->feedWithSourceURL(feed->changedSourceURL());
    return !stored || stored->parked();
}

void BRDirectoryInfoViewController::loadContent() {
    if (!m_feed)
        return;
    setNavigationButtonEnabled(canSubscribeFeed(m_feed.get()));
    setNavigationButtonTitle(ls(QStringLiteral("Subscribe")));
    setNavigationButtonHidden(false);
    m_html = documentHTML(*m_feed);
    // With an empty base URL, relative addresses in the feed's text have nothing to resolve
    // against.
    if (m_webview)
        m_webview->setHtml(m_html, QUrl());
}

void BRDirectoryInfoViewController::finish(bool finished, const Error& error) {
    if (m_reported)
        return;
    // Set before the block runs, so a further loadFinished or an error raised from within the
    // block cannot report again. A block set after this point is not called.
    m_reported = true;
    if (!finished)
        qCInfo(lcDirectory) << "information page not loaded:" << error.localizedDescription();
    if (m_didFinishLoading)
        m_didFinishLoading(finished, error);
}

QString BRDirectoryInfoViewController::documentHTML(const BRFeed& feed) {
    QString document = QString::fromUtf8(kTemplate);
    // replace() does not search the text it has just put in, so a feed that contains this marker
    // itself cannot insert the content a second time.
    document.replace(QLatin1String("###CONTENT###"), contentHTML(feed));
    document.replace(QLatin1String("###BUTTONS###"), QString());
    document.replace(QLatin1String("###VIDEO_IMAGE_URL###"), QString());
    document.replace(QLatin1String("###VIDEO_SELECTED_IMAGE_URL###"), QString());
    return document;
}

QString BRDirectoryInfoViewController::contentHTML(const BRFeed& feed, const QDate& today) {
    QString html = QStringLiteral("<div id=\"description\">");
    // The longer text wins, and a tie goes to textDescription: a summary of 300 characters beats a
    // description of 120.
    const QString description =
        feed.summary().size() > feed.textDescription().size() ? feed.summary() : feed.textDescription();
    // A description may hold markup, so it goes through its own function; the plain fields below
    // are escaped whole.
    if (!description.isEmpty())
        html += FeedHTML::sanitizedDescription(description);
    html += QStringLiteral("<table>");
    if (!feed.title().isEmpty())
        html += row(ls(QStringLiteral("Title")), escaped(feed.title()));
    // Left out when it merely repeats the title or the description shown above.
    if (!feed.subtitle().isEmpty() && feed.subtitle() != feed.title() && feed.subtitle() != description)
        html += row(ls(QStringLiteral("Subtitle")), escaped(feed.subtitle()));
    // Marks the first row written, not the first entry: for null, Arts, Music the label stands
    // beside Arts and Music gets an empty one.
    bool first = true;
    for (const BRCategoryPtr& category : feed.categories()) {
        if (!category)
            continue;
        const QString value = category->parent()
                                  ? QStringLiteral("%1 <div class=\"category_arrow\">›</div> %2")
                                        .arg(escaped(category->parent()->title()), escaped(category->title()))
                                  : escaped(category->title());
        html += row(first ? ls(QStringLiteral("Category")) : QString(), value);
        first = false;
    }
    // Names in the language of the application's string table.
    const QString locale = localizedLocaleIdentifier();
    if (!feed.language().isEmpty())
        html += row(ls(QStringLiteral("Language")),
                    escaped(BRDirectoryDisplayNames::languageName(feed.language(), locale)));
    if (!feed.country().isEmpty())
        html += row(ls(QStringLiteral("Country")),
                    escaped(BRDirectoryDisplayNames::countryName(feed.country(), locale)));
    if (!feed.copyright().isEmpty())
        html += row(ls(QStringLiteral("Copyright")), escaped(feed.copyright()));
    // The row needs both values: the name is the link's text and the address its target.
    if (!feed.owner().isEmpty() && !feed.ownerEmail().isEmpty()) {
        QUrl mailto;
        mailto.setScheme(QStringLiteral("mailto"));
        // Setting the path by itself lets QUrl encode the address, so a space becomes %20;
        // escaped() then fits the result to the href attribute.
        mailto.setPath(feed.ownerEmail());
        html += QStringLiteral("<tr><td class=\"label\" valign=\"top\">%1</td><td valign=\"top\"><a "
                               "href=\"%2\">%3</a></td></tr>")
                    .arg(ls(QStringLiteral("Owner")), escaped(mailto.toString(QUrl::FullyEncoded)),
                         escaped(feed.owner()));
    }
    html += QStringLiteral("<tr><td class=\"label\" valign=\"top\">%1</td><td valign=\"top\">%2</td></tr>")
                .arg(ls(QStringLiteral("Episodes")))
                .arg(feed.episodes().size());
    html += QStringLiteral("</table></div>");
    // The author's name is put into the label before escaped() is applied, so the name is escaped
    // along with it.
    html += QStringLiteral(
                "<div id=\"other_podcasts_container\" style=\"display: none;\"><div class=\"label\">%1</div>"
                "<div id=\"other_podcasts\"></div></div>")
                .arg(escaped(
                    ls(QStringLiteral("Other Podcasts by %@")).replace(QLatin1String("%@"), feed.author())));
    // A copy, so removing null entries and sorting leave the feed's own list as it was. The nulls
    // must go first because the comparison and the loop dereference each entry.
    QList<BREpisodePtr> episodes = feed.episodes();
    episodes.removeAll(nullptr);
    // A stable sort keeps the feed's order among episodes that compare as equal.
    std::stable_sort(episodes.begin(), episodes.end(),
                     [](const BREpisodePtr& a, const BREpisodePtr& b) { return a->compare(*b) < 0; });
    if (!episodes.isEmpty()) {
        html += QStringLiteral(
            "<table id=\"episodes\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\" width=\"100%\">");
        const QLocale dates; // the user's, like every other date of the sheet
        for (int i = 0; i < episodes.size(); ++i) {
            const BREpisode& episode = *episodes.at(i);
            // Counting starts at 0, so the first row is "even" and gets the shaded background.
            const QString rowClass = i % 2 == 0 ? QStringLiteral("even") : QStringLiteral("odd");
            // Converted to local time before the day is taken: 23:30 UTC on 31 December is 1
            // January one hour further east, which also changes the year tested next.
            const QDate date = episode.pubDate().toLocalTime().date();
            // In English, with today in 2024, 5 March 2024 reads "Mar 5" and 5 March 2023 reads
            // "Mar 5, 23". The patterns come from the string table, so a translation can order the
            // parts differently.
            const QString pattern =
                date.year() == today.year() ? ls(QStringLiteral("MMM d")) : ls(QStringLiteral("MMM d, yy"));
            // An episode without a valid date keeps its row, with the date cell left empty.
            html += QStringLiteral(
                        "<tr><td class=\"row %1\"><div class=\"title\">%2</div></td><td class=\"row %1\" "
                        "width=\"70\"><div class=\"date\">%3</div></td></tr>")
                        .arg(rowClass, escaped(episode.cleanTitleUsingFeedTitle(feed.title())),
                             date.isValid() ? escaped(dates.toString(date, pattern)) : QString());
        }
        html += QStringLiteral("</table>");
    }
    return html;
}
