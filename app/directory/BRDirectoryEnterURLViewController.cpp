/*
 * Turns a typed or pasted address into a list row for the podcast feed found there. search()
 * normalises the text, then sends a store page to a scraper and any other address to
 * parseFeedURL(); a web page met in place of a feed is scraped once for the feed it names, and
 * that address comes back to parseFeedURL(). The operations run on the shared activity queue and
 * report through ScrapeReceiver or the parser's blocks. Outcomes count only while m_generation
 * still has the value they were started with. loadView() has to run before search(), which uses
 * the model created there.
 */
#include "BRDirectoryEnterURLViewController.h"
#include "DirectoryLogging.h"

#include "BRActivityManager.h"
#include "BRApplication.h"
#include "BRDirectoryInfoViewController.h"
#include "BRDirectoryItem.h"
#include "BRDirectoryItemsModel.h"
#include "BRDirectoryListViewController.h"
#include "BRFeedParser.h"
#include "BRPagedFeedParser.h"
#include "Localization.h"

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QProgressBar>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace {

// The error of an answer that is a web page rather than a feed (not a missing page).
bool isWebPageError(const Error& error) {
    // The error to match is built for status 200, and its recovery suggestion has to agree too, so
    // a page error with different advice is not followed.
    const Error webPage = BRFeedParser::webPageError(200);
    return error == webPage && error.recoverySuggestion() == webPage.recoverySuggestion();
}

} // namespace

// The outcome of a scraper: of a store page, or of a web page the feed reader met in place of a
// feed (`pageError` then holds what the reader said, for a page that names no feed).
class BRDirectoryEnterURLViewController::ScrapeReceiver : public BRFeedURLScraperDelegate {
public:
    ScrapeReceiver(BRDirectoryEnterURLViewController* page, quint64 generation, const Error& pageError = {})
        : m_page(page), m_generation(generation), m_pageError(pageError) {}
    void feedURLScraperDidScrapeFeedURL(BRFeedURLScraper*, const Url& feedURL) override {
        if (!m_page || m_page->m_generation != m_generation)
            return;
        if (!m_pageError.isNull())
            qCInfo(lcDirectory).noquote()
                << QStringLiteral("following the feed the web page names: %1").arg(feedURL.redactedString());
        // m_scraper must still be set here: parseFeedURL() takes it as the sign of an address that
        // a scraper found.
        m_page->parseFeedURL(feedURL);
    }
    void feedURLScraperDidEndWithError(BRFeedURLScraper*, const Error& error) override {
        if (!m_page || m_page->m_generation != m_generation)
            return;
        // For a web page the reader's error is shown whatever the scraper reports, since it
        // concerns the address that was entered.
        if (!m_pageError.isNull()) {
            m_page->endWithError(m_pageError);
            return;
        }
        qCWarning(lcDirectory).noquote()
            << (error.isNull() ? QStringLiteral("no feed address on the store page")
                               : error.localizedDescription());
        QApplication::beep();
        m_page->setMessage(error.isNull() ? ls(QStringLiteral("The page names no podcast feed."))
                                          : messageForError(error));
        m_page->setLoading(false);
    }

private:
    QPointer<BRDirectoryEnterURLViewController> m_page;
    quint64 m_generation;
    Error m_pageError;
};

BRDirectoryEnterURLViewController::BRDirectoryEnterURLViewController(QWidget* parent)
    : BRDirectoryPage(parent) {}

BRDirectoryEnterURLViewController* BRDirectoryEnterURLViewController::viewController(QWidget* parent) {
    return new BRDirectoryEnterURLViewController(parent);
}

BRDirectoryEnterURLViewController::~BRDirectoryEnterURLViewController() {
    // An outcome that arrives in spite of the cancel finds a null QPointer and does nothing.
    if (m_scraper)
        m_scraper->cancel();
    if (m_parser)
        m_parser->cancel();
}

void BRDirectoryEnterURLViewController::setUrlString(const QString& urlString) {
    // Stored even without a field: loadView() later shows the text and searches for it. Once the
    // field exists it is updated, but no search starts.
    m_urlString = urlString;
    if (m_searchField && m_searchField->text() != urlString)
        m_searchField->setText(urlString);
}

bool BRDirectoryEnterURLViewController::isAcceptedScheme(const QString& scheme) {
    static const QStringList schemes{QStringLiteral("http"), QStringLiteral("https"),
                                     QStringLiteral("feed"), QStringLiteral("pcast"),
                                     QStringLiteral("itpc"), QStringLiteral("podcast")};
    return schemes.contains(scheme.toLower());
}

QString BRDirectoryEnterURLViewController::addressFromPasteboard() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data)
        return {};
    QList<QUrl> candidates;
    if (data->hasText()) {
        // Text lines come before the URL list, and the first candidate with an accepted scheme
        // wins, so a title line above an https line is passed over. So is an address without a
        // scheme, although addressForText() takes one when typed.
        for (const QString& line : data->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            candidates << QUrl(line.trimmed(), QUrl::StrictMode);
    }
    if (data->hasUrls())
        candidates += data->urls();
    for (const QUrl& url : candidates)
        if (url.isValid() && isAcceptedScheme(url.scheme()))
            return url.toString(QUrl::FullyEncoded);
    return {};
}

void BRDirectoryEnterURLViewController::loadView() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 0);
    m_searchField = new QLineEdit(this);
    m_searchField->setObjectName(QStringLiteral("urlField"));
    m_searchField->setPlaceholderText(ls(QStringLiteral("Podcast URL")));
    m_searchField->setClearButtonEnabled(true);
    connect(m_searchField, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_urlString = text; });
    connect(m_searchField, &QLineEdit::returnPressed, this, &BRDirectoryEnterURLViewController::search);
    layout->addWidget(m_searchField);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 0);
    m_progress->setMaximumHeight(6);
    m_progress->setTextVisible(false);
    m_progress->hide();
    layout->addWidget(m_progress);
    layout->addWidget(messageLabel());
    m_tableView = new BRDirectoryTableView(this);
    m_tableView->setObjectName(QStringLiteral("urlResults"));
    m_model = new BRDirectoryItemsModel(false, artwork(), this);
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(new BRDirectoryItemDelegate(m_tableView));
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_tableView, 1);
    // setModel() gives the view its selection model, so connecting has to come after it.
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &BRDirectoryEnterURLViewController::openSelectedItem);

    if (m_urlString.isEmpty())
        m_urlString = addressFromPasteboard();
    m_searchField->setText(m_urlString);
    if (!m_urlString.isEmpty())
        search();
}

void BRDirectoryEnterURLViewController::setLoading(bool loading) {
    // Keeps loadingChanged to real changes: a search started while another is running leaves the
    // state on and emits nothing.
    if (m_loading == loading)
        return;
    m_loading = loading;
    if (m_progress)
        m_progress->setVisible(loading);
    Q_EMIT loadingChanged(loading);
}

Url BRDirectoryEnterURLViewController::addressForText(const QString& input) {
    const QString text = input.trimmed();
    // Inner white space marks ordinary words, so "my show" gives an empty Url instead of a host
    // name.
    if (text.isEmpty() || text.contains(QRegularExpression(QStringLiteral("\\s"))))
        return {};
    const QUrl parsed(text, QUrl::StrictMode);
    if (parsed.isValid() && isAcceptedScheme(parsed.scheme()))
        return Url(text);
    // No scheme of its own ("example.com/feed.xml", "localhost:8080/rss"): a web address.
    if (!text.contains(QStringLiteral("://"))) {
        // "localhost:8080/rss" parses with "localhost" as its scheme, which is not accepted; as it
        // lacks "://", it still gets http in front. The host check rejects text such as "/rss",
        // which names no host.
        const QUrl web(QStringLiteral("http://") + text, QUrl::StrictMode);
        if (web.isValid() && !web.host().isEmpty())
            return Url(web.toString(QUrl::FullyEncoded));
    }
    if (parsed.isValid() && !parsed.scheme().isEmpty())
        return Url(parsed);
    return {};
}

void BRDirectoryEnterURLViewController::search() {
    m_model->removeAll();
    setMessage({});
    // A new search makes the outcomes of earlier ones stale.
    ++m_generation;
    // The count is raised before the cancels, so an outcome delivered during cancel() is stale
    // already. m_scraper also has to be null afterwards: parseFeedURL() would otherwise treat the
    // typed address as already followed and not look for a feed link on a web page.
    if (m_scraper)
        m_scraper->cancel();
    m_scraper.reset();
    if (m_parser)
        m_parser->cancel();
    m_parser.reset();
    const Url url = addressForText(m_urlString);
    if (url.isEmpty()) {
        // A blank field shows no message, but loading is still switched off, as an earlier search
        // may have left it on.
        if (!m_urlString.trimmed().isEmpty())
            setMessage(ls(QStringLiteral("This is not the address of a podcast feed or web page.")));
        setLoading(false);
        return;
    }
    setLoading(true);
    if (BRDirectoryItem::isStoreWebURL(url)) {
        m_receiver = std::make_shared<ScrapeReceiver>(this, m_generation);
        m_scraper = BRFeedURLScraper::feedURLScraperWithURL(url);
        m_scraper->setDelegate(m_receiver);
        BRActivityManager::sharedManager()->concurrentActivityQueue()->addOperation(m_scraper);
        return;
    }
    parseFeedURL(url);
}

// An empty map stands for no feed or no title, which the parser's block turns into a message. The
// summary stands in for an empty subtitle; without either, the key is left out.
QVariantMap BRDirectoryEnterURLViewController::itemForFeed(const BRFeedPtr& feed) {
    if (!feed || feed->title().isEmpty())
        return {};
    QVariantMap item{{QStringLiteral("title"), feed->title()},
                     {QStringLiteral("feed"), QVariant::fromValue(feed)}};
    if (!feed->subtitle().isEmpty())
        item.insert(QStringLiteral("subtitle"), feed->subtitle());
    else if (!feed->summary().isEmpty())
        item.insert(QStringLiteral("subtitle"), feed->summary());
    if (!feed->imageURL().isEmpty())
        item.insert(QStringLiteral("image_url"), feed->imageURL().absoluteString());
    return item;
}

void BRDirectoryEnterURLViewController::parseFeedURL(const Url& url) {
    auto parser = std::make_shared<BRPagedFeedParser>();
    parser->setUrl(url);
    parser->setTimeout(m_feedTimeout);
    // Copied now, since m_generation may have moved on by the time a block runs.
    const quint64 generation = m_generation;
    // An address a scraper found (behind a store page, or named by a web page) is not followed again.
    const bool followed = m_scraper != nullptr;
    QPointer<BRDirectoryEnterURLViewController> self(this);
    parser->setDidParseFeedBlock([self, generation](const BRFeedPtr& feed) {
        if (!self || self->m_generation != generation)
            return;
        self->m_parser.reset();
        const QVariantMap item = itemForFeed(feed);
        if (item.isEmpty()) {
            self->m_model->removeAll();
            self->setMessage(ls(QStringLiteral("The podcast feed has no title.")));
        } else {
            self->m_model->addEntries({item});
        }
        self->setLoading(false);
    });
    parser->setDidEndWithError([self, generation, url, followed](const Error& error) {
        if (!self || self->m_generation != generation)
            return;
        self->m_parser.reset();
        // On the first pass followed is false, so a web page leads to followFeedLinkOfPage(),
        // which sets m_scraper. The address found there is parsed with followed true, so a second
        // web page ends with its error instead of another scrape.
        if (!followed && isWebPageError(error))
            self->followFeedLinkOfPage(url, error);
        else
            self->endWithError(error);
    });
    m_parser = parser;
    BRActivityManager::sharedManager()->concurrentActivityQueue()->addOperation(parser);
}

void BRDirectoryEnterURLViewController::followFeedLinkOfPage(const Url& page, const Error& error) {
    // The page's own error goes along, to be shown if no feed is named. Loading stays on, since
    // this continues the same search under the same generation.
    m_receiver = std::make_shared<ScrapeReceiver>(this, m_generation, error);
    m_scraper = BRFeedURLScraper::feedURLScraperWithURL(page);
    m_scraper->setDelegate(m_receiver);
    BRActivityManager::sharedManager()->concurrentActivityQueue()->addOperation(m_scraper);
}

void BRDirectoryEnterURLViewController::endWithError(const Error& error) {
    qCInfo(lcDirectory).noquote() << QStringLiteral("no feed at the address: %1").arg(error.toString());
    m_model->removeAll();
    setMessage(messageForError(error));
    setLoading(false);
}

void BRDirectoryEnterURLViewController::openSelectedItem() {
    // Clearing the selection also triggers this slot, with no row to open.
    const QModelIndexList selected = m_tableView->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    BRDirectoryInfoOpener::open(this, m_tableView, m_model->entryAt(selected.first().row()),
                                m_infoViewController);
}
