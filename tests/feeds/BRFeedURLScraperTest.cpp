/*
 * Follows a page to the feed address it leads to, using pages from a loopback server, and checks
 * the address reported or the way the lookup ends. The helper scrape runs one scraper on its own
 * queue and returns the delegate that recorded its reports, to be read once the queue has
 * finished. A property list is read by its keys and a web page by attribute text, and either may
 * name a further page to request. A lookup that finds nothing ends with a null error, while a
 * failed request passes its error on.
 */
#include "BRFeedURLScraper.h"
#include "LoopbackHttpServer.h"
#include "OperationQueue.h"
#include "SubscriptionTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace feedtest;
using Response = LoopbackHttpServer::Response;

namespace {

// Both callbacks raise `calls`, so scrape can wait for whichever comes first, and a count of zero
// proves that neither ran.
class RecordingScraperDelegate : public BRFeedURLScraperDelegate {
public:
    void feedURLScraperDidScrapeFeedURL(BRFeedURLScraper*, const Url& url) override {
        found = url;
        ++calls;
    }
    void feedURLScraperDidEndWithError(BRFeedURLScraper*, const Error& e) override {
        error = e;
        ended = true;
        ++calls;
    }
    Url found;
    Error error;
    // Needed beside `error`: a lookup without a result ends with a null error, which looks the
    // same as no report at all.
    bool ended = false;
    int calls = 0;
};

// With `cancelWhen`, the scraper is cancelled once that holds, and the delegate gets what arrives after.
std::shared_ptr<RecordingScraperDelegate> scrape(const Url& url,
                                                 const std::function<bool()>& cancelWhen = {}) {
    auto delegate = std::make_shared<RecordingScraperDelegate>();
    auto scraper = BRFeedURLScraper::feedURLScraperWithURL(url);
    scraper->setDelegate(delegate);
    OperationQueue queue(QStringLiteral("scraper"), 1);
    queue.addOperation(scraper);
    if (cancelWhen) {
        // The condition has to hold before the cancel, or the scraper could be stopped before it
        // has sent anything and the test would prove little.
        EXPECT_TRUE(waitUntil(cancelWhen));
        scraper->cancel();
        queue.waitUntilAllOperationsAreFinished();
        // Gives a report that is already queued to this thread the chance to arrive and be
        // counted.
        runPendingEvents();
    } else {
        EXPECT_TRUE(waitUntil([&] { return delegate->calls > 0; }));
        queue.waitUntilAllOperationsAreFinished();
    }
    return delegate;
}

// The default type is what has the body read as a property list. The body need not be a complete
// one: a key with its string beside it is enough, as some cases below show.
Response plist(const QByteArray& body, const QByteArray& type = "text/xml; charset=UTF-8") {
    return Response::ok(body, type);
}

TEST(BRFeedURLScraperTest, PropertyListAnswers) {
    LoopbackHttpServer server;
    // Both keys: the feed URL wins without a further request; its "&amp;" becomes "&".
    server.setResponse("/both", plist("<dict><key>url</key><string>" + server.urlString("/never").toUtf8() +
                                      "</string><key>feedURL</key><string>http://feeds.example/f?a=1&amp;b=2"
                                      "</string></dict>"));
    auto delegate = scrape(server.url("/both"));
    EXPECT_EQ(delegate->found.string(), QStringLiteral("http://feeds.example/f?a=1&b=2"));
    EXPECT_TRUE(server.requests("/never").isEmpty());

    // A url value with "&amp;" is requested with "&".
    server.setResponse("/next", plist("<key>url</key><string>" +
                                      server.urlString("/second?x=1&amp;y=2").toUtf8() + "</string>"));
    // Registered under the decoded address. A request that still held "&amp;" would miss this
    // path, and the lookup would not reach the second feed URL.
    server.setResponse("/second?x=1&y=2",
                       plist("<key>feedURL</key><string>http://feeds.example/two</string>"));
    delegate = scrape(server.url("/next"));
    EXPECT_EQ(delegate->found.string(), QStringLiteral("http://feeds.example/two"));
    // The store's request header fields travel with every request.
    const auto request = server.requests("/next").value(0);
    EXPECT_EQ(request.header("X-Apple-Store-Front"), QByteArray("143441-1,12"));
    EXPECT_TRUE(request.header("User-Agent").startsWith("iTunes/10.1.2"));
}

TEST(BRFeedURLScraperTest, WebPagesAndContentTypes) {
    LoopbackHttpServer server;
    // application/xml and a missing type count as a web page: the plist key is not read.
    server.setResponse("/appxml",
                       plist("<key>feedURL</key><string>http://x/plist</string> feed-url=\"http://x/page\"",
                             "application/xml"));
    EXPECT_EQ(scrape(server.url("/appxml"))->found.string(), QStringLiteral("http://x/page"));
    Response untyped = Response::ok("<a feed-url=\"http://x/untyped\">");
    // Removes the header fields, so that the answer goes out without a Content-Type.
    untyped.headers.clear();
    server.setResponse("/untyped", untyped);
    EXPECT_EQ(scrape(server.url("/untyped"))->found.string(), QStringLiteral("http://x/untyped"));

    // A subscribe-podcast-url value is requested as written.
    server.setResponse("/page", Response::ok("<button subscribe-podcast-url=\"" +
                                                 server.urlString("/podcast?id=1&amp;s=2").toUtf8() + "\">",
                                             "text/html"));
    // The path contains "&amp;" literally, because this attribute's value is not decoded, unlike
    // the url key of a property list. A decoded request would not find this answer.
    server.setResponse("/podcast?id=1&amp;s=2",
                       Response::ok("<div feed-url=\"http://x/found\">", "text/html"));
    EXPECT_EQ(scrape(server.url("/page"))->found.string(), QStringLiteral("http://x/found"));
}

TEST(BRFeedURLScraperTest, LookupsThatFindNothing) {
    LoopbackHttpServer server;
    // Two pages that name each other: two requests, a null error.
    server.setResponse(
        "/a", Response::ok("subscribe-podcast-url=\"" + server.urlString("/b").toUtf8() + "\"", "text/html"));
    server.setResponse(
        "/b", Response::ok("subscribe-podcast-url=\"" + server.urlString("/a").toUtf8() + "\"", "text/html"));
    auto delegate = scrape(server.url("/a"));
    EXPECT_TRUE(delegate->ended);
    EXPECT_TRUE(delegate->error.isNull());
    // After /b the next address would be /a again, which has already been read, so the lookup
    // stops there. This count covers all paths, which is why later parts clear the requests first.
    EXPECT_EQ(server.requests().size(), 2);

    // Not UTF-8: no pattern matches.
    server.setResponse("/latin1", Response::ok("feed-url=\"http://x/\xe9\"", "text/html"));
    delegate = scrape(server.url("/latin1"));
    EXPECT_TRUE(delegate->ended);
    EXPECT_TRUE(delegate->error.isNull());

    // Only http and https pages are followed.
    server.clearRequests();
    server.setResponse("/file", Response::ok("subscribe-podcast-url=\"file:///etc/passwd\"", "text/html"));
    delegate = scrape(server.url("/file"));
    EXPECT_TRUE(delegate->ended);
    EXPECT_EQ(server.requests().size(), 1);

    // An endless chain of new pages stops after the bound.
    server.clearRequests();
    // Each answer names its own path with one more "x": /chain leads to /chainx, then /chainxx. No
    // address repeats, so the rule against revisiting cannot end the chain and only the page limit
    // can.
    server.setFallbackHandler([&server](const LoopbackHttpServer::Request& request) {
        return Response::ok("subscribe-podcast-url=\"" +
                                server.urlString(QString::fromLatin1(request.path + "x")).toUtf8() + "\"",
                            "text/html");
    });
    delegate = scrape(server.url("/chain"));
    EXPECT_TRUE(delegate->ended);
    EXPECT_EQ(server.requests().size(), BRFeedURLScraper::kMaximumPages);

    // A refused connection ends with the request's error.
    server.setResponse("/down",
                       Response::ok("subscribe-podcast-url=\"http://127.0.0.1:1/nothing\"", "text/html"));
    delegate = scrape(server.url("/down"));
    EXPECT_TRUE(delegate->ended);
    EXPECT_FALSE(delegate->error.isNull());
}

TEST(BRFeedURLScraperTest, CancelledWhileItsRequestRunsReportsNothing) {
    LoopbackHttpServer server;
    // Holds the answer back until the test opens it, so the response cannot arrive before the
    // cancel.
    Gate answer;
    server.setHandler("/slow", [answer](const LoopbackHttpServer::Request&) {
        answer.pass();
        return Response::ok("feed-url=\"http://x/late\"", "text/html");
    });
    auto delegate = scrape(server.url("/slow"), [&] { return !server.requests("/slow").isEmpty(); });
    // By now scrape has returned, so the queue finished while the answer was still held: a
    // cancelled scraper does not wait for the server. Opening the gate lets the handler end.
    answer.open();
    EXPECT_EQ(delegate->calls, 0);
}

TEST(BRFeedURLScraperTest, SynchronousFormReturnsTheURL) {
    LoopbackHttpServer server;
    server.setResponse("/s", Response::ok("feed-url=\"http://x/sync?a=1&amp;b=2\"", "text/html"));
    std::atomic<bool> done{false};
    Url found;
    // The call blocks until the lookup is over, so it gets its own thread while the main one keeps
    // handling events. `found` is read only after the join.
    std::thread worker([&] {
        found = BRFeedURLScraper::scrapedFeedURLWithiTunesURL(server.url("/s"));
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(found.string(), QStringLiteral("http://x/sync?a=1&b=2"));
}

} // namespace
