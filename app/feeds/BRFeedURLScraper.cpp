/*
 * Walks from a page to its feed address by matching patterns in the fetched text, without an XML
 * or HTML parser. parseURL() does the walk for both ways in: main() runs it for a queued scraper
 * and reports through m_delivery, scrapedFeedURLWithiTunesURL() runs it on the calling thread and
 * takes the return value. Each page yields the feed, names the next page or ends the walk. m_mutex
 * guards the start address; the delegate and the scraper's address live in m_delivery, because a
 * delivery may run after the scraper is gone.
 */
#include "BRFeedURLScraper.h"

#include "HVHTTPOperation.h"
#include "HVString.h"

#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

void BRFeedURLScraperDelegate::feedURLScraperDidScrapeFeedURL(BRFeedURLScraper*, const Url&) {}
void BRFeedURLScraperDelegate::feedURLScraperDidEndWithError(BRFeedURLScraper*, const Error&) {}

// What the main-thread deliveries need; the scraper's address is null once it is gone.
struct BRFeedURLScraper::Deliveries {
    std::weak_ptr<BRFeedURLScraperDelegate> delegate;
    BRFeedURLScraper* scraper = nullptr;
};

namespace {

// Gives group 1 of the first match. matched is reported separately because an empty capture would
// look the same as no match.
QString firstCapture(const QRegularExpression& pattern, const QString& text, bool* matched) {
    const QRegularExpressionMatch match = pattern.match(text);
    *matched = match.hasMatch();
    return match.captured(1);
}

} // namespace

Url BRFeedURLScraper::feedURLNamedByWebPage(const QString& html, const Url& pageURL) {
    static const QRegularExpression linkElement(QStringLiteral("<link\\b[^>]*>"),
                                                QRegularExpression::CaseInsensitiveOption);
    // A value in double quotes, in single quotes or bare fills group 2, 3 or 4. The groups that
    // took no part are empty, so joining the three below gives the value.
    static const QRegularExpression attribute(
        QStringLiteral("([A-Za-z_:][-A-Za-z0-9_:.]*)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s\"'=<>`]+))"));
    // Holds distinct resolved addresses: a link repeated on the page still counts as one feed,
    // while an RSS and an Atom link with different addresses count as two and yield nothing.
    QSet<QString> feeds;
    Url named;
    for (auto links = linkElement.globalMatch(html); links.hasNext();) {
        const QString element = links.next().captured(0);
        QString rel, type, href;
        for (auto attributes = attribute.globalMatch(element); attributes.hasNext();) {
            const QRegularExpressionMatch match = attributes.next();
            const QString name = match.captured(1).toLower();
            const QString value = match.captured(2) + match.captured(3) + match.captured(4);
            if (name == QLatin1String("rel"))
                rel = value;
            else if (name == QLatin1String("type"))
                type = value.trimmed().toLower();
            else if (name == QLatin1String("href"))
                href = stringByDecodingHTMLEntities(value).trimmed();
        }
        // rel is a list of words, so "alternate home" qualifies too; comparing the whole value
        // would miss it.
        if (href.isEmpty() || !rel.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
                                   .contains(QStringLiteral("alternate"), Qt::CaseInsensitive))
            continue;
        if (type != QLatin1String("application/rss+xml") && type != QLatin1String("application/atom+xml"))
            continue;
        // On a page at /shows/a.html, "feed.xml" becomes /shows/feed.xml. The scheme is checked
        // only afterwards, since a relative href has none of its own.
        const QUrl resolved = pageURL.toQUrl().resolved(QUrl(href));
        const Url feed(resolved);
        if (!resolved.isValid() || !feed.isHttp())
            continue;
        feeds.insert(feed.absoluteString());
        named = feed;
    }
    return feeds.size() == 1 ? named : Url();
}

std::shared_ptr<BRFeedURLScraper> BRFeedURLScraper::feedURLScraperWithURL(const Url& url) {
    auto scraper = std::make_shared<BRFeedURLScraper>();
    scraper->setUrl(url);
    return scraper;
}

// A cancelled scraper forgets its delegate and reports nothing.
BRFeedURLScraper::BRFeedURLScraper()
    : m_delivery(this, OperationDelivery<Deliveries>::DeliverAfterDestruction,
                 [](Deliveries& d) { d.delegate.reset(); }) {
    m_delivery.update([this](Deliveries& d) { d.scraper = this; });
}

BRFeedURLScraper::~BRFeedURLScraper() {
    // From here on a pending delivery passes the delegate a null scraper instead of a dangling
    // address.
    m_delivery.update([](Deliveries& d) { d.scraper = nullptr; });
}

Url BRFeedURLScraper::url() const {
    QMutexLocker lock(&m_mutex);
    return m_url;
}

void BRFeedURLScraper::setUrl(const Url& url) {
    QMutexLocker lock(&m_mutex);
    m_url = url;
}

std::shared_ptr<BRFeedURLScraperDelegate> BRFeedURLScraper::delegate() const {
    return m_delivery.update([](Deliveries& d) { return d.delegate.lock(); });
}

void BRFeedURLScraper::setDelegate(const std::shared_ptr<BRFeedURLScraperDelegate>& delegate) {
    m_delivery.update([&](Deliveries& d) { d.delegate = delegate; });
}

void BRFeedURLScraper::main() {
    parseURL(url(), true);
}

// With async false the walk neither looks at cancellation nor delivers anything; the result is
// just the return value.
Url BRFeedURLScraper::scrapedFeedURLWithiTunesURL(const Url& url) {
    BRFeedURLScraper scraper;
    return scraper.parseURL(url, false);
}

// Fetches page after page until one yields a feed, none follows or a request fails. With async the
// outcome goes to the delegate and the return value is always empty.
Url BRFeedURLScraper::parseURL(const Url& start, bool async) {
    // The lazy group ends at the first closing tag. Key and string must adjoin: white space
    // between them prevents a match.
    static const QRegularExpression plistFeed(QStringLiteral("<key>feedURL<\\/key><string>(.*?)<\\/string>"));
    static const QRegularExpression plistNext(QStringLiteral("<key>url<\\/key><string>(.*?)<\\/string>"));
    static const QRegularExpression pageFeed(QStringLiteral("feed-url=\\\"(.*?)\\\""));
    static const QRegularExpression pageNext(QStringLiteral("subscribe-podcast-url=\\\"(.*?)\\\""));

    // Addresses already requested, compared as text, so that pages referring to each other end the
    // walk.
    QSet<QString> visited{start.absoluteString()};
    Url current = start;
    Error lastError;
    QString found;
    bool haveFound = false;
    Url linked;
    for (int pages = 0;; ++pages) {
        // pages counts finished requests: after ten of them an eleventh address is dropped.
        // Leaving here keeps lastError null, so the delegate hears "no feed" and not a failure.
        if (!current.isHttp() || pages >= kMaximumPages)
            break;
        HVHTTPOperation connection;
        connection.setTimeout(kRequestTimeout);
        connection.setLimitSize(kLimitSize);
        HVHTTPRequest request(current, kRequestTimeout);
        request.setValue("143441-1,12", "X-Apple-Store-Front");
        request.setValue("iTunes/10.1.2 (Macintosh; Intel Mac OS X 10.6.6) AppleWebKit/533.19.4",
                         "User-Agent");
        HVHTTPResponse response;
        Error error;
        const std::optional<QByteArray> body = connection.sendSynchronousRequest(request, &response, &error);
        // A cancel is noticed only between requests, once the blocking call has returned; the walk
        // then ends without a report.
        if (async && m_delivery.isCancelled())
            return Url();
        // A body that came with an error is not searched either, as it may be incomplete.
        if (!body || !error.isNull()) {
            lastError = error;
            break;
        }
        lastError = Error();
        // Stateless makes a sequence cut off at the end of the body count as an error, where a
        // stateful decoder would wait for more bytes.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = utf8.decode(*body);
        if (utf8.hasError())
            break; // not UTF-8: no pattern can match
        bool matched = false;
        QString nextPage;
        // A prefix test, so "text/xml; charset=utf-8" counts as a property list. Other types,
        // "application/xml" included, are searched as web pages.
        if (response.valueForHTTPHeaderField("Content-Type").startsWith("text/xml")) {
            found = firstCapture(plistFeed, text, &matched);
            if (matched) {
                haveFound = true;
                break;
            }
            nextPage = firstCapture(plistNext, text, &matched);
            // The address was escaped as XML text; left as it is, "&amp;" would end up in the next
            // request.
            nextPage.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
        } else {
            found = firstCapture(pageFeed, text, &matched);
            if (matched) {
                haveFound = true;
                break;
            }
            nextPage = firstCapture(pageNext, text, &matched);
            // Link elements are consulted only when the page carries neither store attribute, so
            // the store's own references take precedence.
            if (!matched) {
                linked = feedURLNamedByWebPage(text, current);
                break;
            }
        }
        if (!matched || visited.contains(nextPage))
            break;
        visited.insert(nextPage);
        current = Url(nextPage);
    }

    const Url feedURL = haveFound ? Url(stringByDecodingHTMLEntities(found)) : linked;
    if (async) {
        if (feedURL.isValid())
            sendDidScrapeFeedURLToDelegate(feedURL);
        else
            sendErrorToDelegate(lastError);
        return Url();
    }
    return feedURL.isValid() ? feedURL : Url();
}

void BRFeedURLScraper::sendDidScrapeFeedURLToDelegate(const Url& feedURL) {
    // Captures values and not this, since the scraper may be destroyed before the main thread gets
    // here. The delegate is locked at that moment, so one that has gone is skipped.
    m_delivery.deliver([feedURL](const Deliveries& d) {
        if (const auto delegate = d.delegate.lock())
            delegate->feedURLScraperDidScrapeFeedURL(d.scraper, feedURL);
    });
}

void BRFeedURLScraper::sendErrorToDelegate(const Error& error) {
    m_delivery.deliver([error](const Deliveries& d) {
        if (const auto delegate = d.delegate.lock())
            delegate->feedURLScraperDidEndWithError(d.scraper, error);
    });
}
