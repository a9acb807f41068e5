/*
 * Drives a paged feed parser against a loopback HTTP server and checks which documents it requests
 * and what it delivers at the end. Each test registers answers on the fixture's server, passes a
 * start address to runPaged and inspects the PagedOutcome that the parser's callbacks filled in.
 * First, last and next links tie the pages together, and the episode guids show which pages
 * reached the merged feed. A feed can arrive while readError says that the reading stopped early,
 * so the two are read together.
 */
#include "BRPagedFeedParser.h"
#include "LoopbackHttpServer.h"
#include "OperationQueue.h"
#include "SubscriptionTestSupport.h"

#include <gtest/gtest.h>

using namespace feedtest;
using Response = LoopbackHttpServer::Response;

namespace {

// Collects what one run reported. The endings are kept apart so that a test can notice one that
// should not have happened.
struct PagedOutcome {
    QList<qint64> pages;
    BRFeedPtr feed;
    Error error;
    bool errorDelivered = false;
    bool cancelled = false;
    // Asked from the parser after the run, not delivered by a callback; set beside a valid feed,
    // it marks that feed as incomplete.
    Error readError;
    bool done() const { return feed || errorDelivered || cancelled; }
};

// Runs one parser to its end on a private queue. The callbacks write into the local outcome by
// reference, so the queue must be finished before the function returns. The page callback captures
// a raw pointer because a shared one, held by the parser's own callback, would keep the parser
// alive.
PagedOutcome runPaged(const Url& url,
                      const std::function<void(BRPagedFeedParser&, PagedOutcome&)>& onPage = {}) {
    auto parser = std::make_shared<BRPagedFeedParser>();
    parser->setUrl(url);
    PagedOutcome outcome;
    BRPagedFeedParser* raw = parser.get();
    parser->setDidParsePage([&outcome, raw, onPage](qint64 page) {
        outcome.pages << page;
        if (onPage)
            onPage(*raw, outcome);
    });
    parser->setDidParseFeedBlock([&outcome](const BRFeedPtr& feed) { outcome.feed = feed; });
    parser->setDidEndWithError([&outcome](const Error& error) {
        outcome.errorDelivered = true;
        outcome.error = error;
    });
    parser->setDidCancel([&outcome] { outcome.cancelled = true; });
    OperationQueue queue(QStringLiteral("paged"), 2);
    queue.addOperation(parser);
    EXPECT_TRUE(waitUntil([&] { return outcome.done(); }));
    queue.waitUntilAllOperationsAreFinished();
    runPendingEvents();
    outcome.readError = parser->readError();
    return outcome;
}

// Keeps the feed's own episode order, which the merge tests compare. The feed must not be null.
QStringList guids(const BRFeedPtr& feed) {
    QStringList list;
    for (const BREpisodePtr& episode : feed->episodes())
        list << episode->guid();
    return list;
}

const QDateTime kDay(QDate(2024, 3, 10), QTime(12, 0), QTimeZone::utc());

class PagedFeedTest : public ::testing::Test {
protected:
    // Three pages: p1 (a, b), p2 (b again, c), p3 (d).
    void serveThreePages(bool thirdReachable = true) {
        // The link arguments are first, last and next, in that order: /p1 names /p2 as next, /p2
        // names /p3, and /p3 has no next link, which ends the chain. The guid b stands on two
        // pages, so a merge that kept duplicates would yield five episodes instead of four.
        server.setResponse("/p1", Response::ok(rss("Paged", {{"a", kDay}, {"b", kDay.addDays(-1)}},
                                                   pagingLinks(server, "/p1", "/p3", "/p2")),
                                               "application/rss+xml"));
        server.setResponse("/p2",
                           Response::ok(rss("Paged", {{"b", kDay.addDays(-1)}, {"c", kDay.addDays(-2)}},
                                            pagingLinks(server, "/p1", "/p3", "/p3")),
                                        "application/rss+xml"));
        // Without this answer /p2 still points to /p3, so the failure comes after two good pages.
        if (thirdReachable)
            server.setResponse("/p3", Response::ok(rss("Paged", {{"d", kDay.addDays(-3)}},
                                                       pagingLinks(server, "/p1", "/p3")),
                                                   "application/rss+xml"));
    }
    LoopbackHttpServer server;
};

TEST_F(PagedFeedTest, FeedWithoutPagingIsFetchedOnceWithItsEntityTagCleared) {
    server.setResponse(
        "/feed",
        Response::ok(rss("Plain", {{"1", kDay}}), "application/rss+xml").addHeader("ETag", "\"abc\""));
    const PagedOutcome outcome = runPaged(server.url("/feed"));
    ASSERT_TRUE(outcome.feed);
    EXPECT_TRUE(outcome.pages.isEmpty());
    EXPECT_TRUE(outcome.feed->etag().isEmpty());
    EXPECT_EQ(server.requests("/feed").size(), 1);
    EXPECT_TRUE(outcome.readError.isNull());
}

TEST_F(PagedFeedTest, OnlyANextLinkIsNotPaged) {
    server.setResponse(
        "/feed",
        Response::ok(
            rss("Next only", {{"1", kDay}},
                QStringLiteral("<atom:link rel=\"next\" href=\"%1\"/>").arg(server.urlString("/more"))),
            "application/rss+xml"));
    const PagedOutcome outcome = runPaged(server.url("/feed"));
    ASSERT_TRUE(outcome.feed);
    EXPECT_TRUE(outcome.pages.isEmpty());
    EXPECT_TRUE(server.requests("/more").isEmpty());
    EXPECT_TRUE(outcome.feed->nextPageURL().isEmpty());
}

TEST_F(PagedFeedTest, ThreePagesMergeInPageOrderNamedByTheFirstPage) {
    serveThreePages();
    const PagedOutcome outcome = runPaged(server.url("/p1"));
    ASSERT_TRUE(outcome.feed);
    EXPECT_EQ(outcome.pages, (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(guids(outcome.feed), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(server.requests().size(), 3);
    // Every episode is named by the merged feed's address, not the page it came from.
    for (const BREpisodePtr& episode : outcome.feed->episodes())
        EXPECT_EQ(episode->objectHash(), BREpisode::objectHashFor(server.url("/p1"), episode->guid()));
    EXPECT_TRUE(outcome.feed->firstPageURL().isEmpty());
    EXPECT_TRUE(outcome.feed->lastPageURL().isEmpty());
    EXPECT_TRUE(outcome.readError.isNull());
}

TEST_F(PagedFeedTest, StartingAtTheSecondPageMovesToTheFirst) {
    serveThreePages();
    const PagedOutcome outcome = runPaged(server.url("/p2"));
    ASSERT_TRUE(outcome.feed);
    // The numbers count documents read, not positions in the feed: /p2 is 1, /p1 is 2, /p2 again
    // is 3 and /p3 is 4. The merged list still starts with a, so the first reading of /p2 does not
    // put b in front.
    EXPECT_EQ(outcome.pages, (QList<qint64>{1, 2, 3, 4}));
    EXPECT_EQ(guids(outcome.feed), (QStringList{"a", "b", "c", "d"}));
    QList<QByteArray> order;
    for (const auto& request : server.requests())
        order << request.path;
    EXPECT_EQ(order, (QList<QByteArray>{"/p2", "/p1", "/p2", "/p3"}));
}

TEST_F(PagedFeedTest, AnUnreachableThirdPageDeliversTheFirstTwoAndSaysItIsIncomplete) {
    serveThreePages(false);
    const PagedOutcome outcome = runPaged(server.url("/p1"));
    ASSERT_TRUE(outcome.feed);
    EXPECT_FALSE(outcome.errorDelivered);
    EXPECT_EQ(guids(outcome.feed), (QStringList{"a", "b", "c"}));
    EXPECT_FALSE(outcome.readError.isNull());
}

TEST_F(PagedFeedTest, FollowingStopsAtAPageThatNamesItselfOrOneAlreadyRead) {
    struct Case {
        const char* name;
        const char* secondNext; // the next link of the second page
    } cases[] = {{"names itself", "/p2"}, {"leads back", "/p1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share the server, so the earlier two requests would otherwise count towards
        // the second case's total.
        server.clearRequests();
        server.setResponse("/p1",
                           Response::ok(rss("Loop", {{"a", kDay}}, pagingLinks(server, "/p1", "/p9", "/p2")),
                                        "application/rss+xml"));
        server.setResponse(
            "/p2", Response::ok(rss("Loop", {{"b", kDay}},
                                    pagingLinks(server, "/p1", "/p9", QString::fromLatin1(c.secondNext))),
                                "application/rss+xml"));
        const PagedOutcome outcome = runPaged(server.url("/p1"));
        ASSERT_TRUE(outcome.feed);
        EXPECT_EQ(guids(outcome.feed), (QStringList{"a", "b"}));
        EXPECT_EQ(server.requests().size(), 2);
        // A repeated address is a normal end of the chain, not an incomplete reading.
        EXPECT_TRUE(outcome.readError.isNull());
    }
}

TEST_F(PagedFeedTest, AFirstLinkThatNeverNamesItsPageBailsOut) {
    // Every document says the first page is /other, which itself says /elsewhere.
    server.setResponse("/start", Response::ok(rss("Bail", {{"s", kDay}}, pagingLinks(server, "/other", "/z")),
                                              "application/rss+xml"));
    server.setResponse("/other",
                       Response::ok(rss("Bail", {{"o", kDay}}, pagingLinks(server, "/elsewhere", "/z")),
                                    "application/rss+xml"));
    const PagedOutcome outcome = runPaged(server.url("/start"));
    ASSERT_TRUE(outcome.feed);
    // The move to the first page happens once: /start leads to /other, whose own first link is not
    // followed. The episode s from /start is discarded.
    EXPECT_EQ(guids(outcome.feed), QStringList{"o"});
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(PagedFeedTest, AFailedFirstFetchDeliversTheError) {
    server.setResponse("/gone", Response::withStatus(404, "<html><body>no</body></html>"));
    const PagedOutcome outcome = runPaged(server.url("/gone"));
    EXPECT_TRUE(outcome.errorDelivered);
    EXPECT_FALSE(outcome.feed);
    EXPECT_FALSE(outcome.error.isNull());
}

TEST_F(PagedFeedTest, PagingIsBoundedOnAnEndlessChainOfNewPages) {
    // Every page names a next page never seen before.
    server.setFallbackHandler([this](const LoopbackHttpServer::Request& request) {
        // Cuts the two characters /q off the path: /q7 gives 7, the next link is /q8 and the guid
        // is 7, so no two pages share an episode.
        const int n = QString::fromLatin1(request.path.mid(2)).toInt();
        const QString next = QStringLiteral("/q%1").arg(n + 1);
        return Response::ok(
            rss("Endless", {{QString::number(n), kDay}}, pagingLinks(server, "/q0", "/qz", next)),
            "application/rss+xml");
    });
    const PagedOutcome outcome = runPaged(server.url("/q0"));
    ASSERT_TRUE(outcome.feed);
    EXPECT_EQ(server.requests().size(), BRPagedFeedParser::kMaximumPages);
    EXPECT_EQ(outcome.feed->episodes().size(), BRPagedFeedParser::kMaximumPages);
    // Reaching the limit while a next link remains counts as incomplete, unlike a chain that loops
    // back.
    EXPECT_FALSE(outcome.readError.isNull());
}

TEST_F(PagedFeedTest, CancellingStopsBetweenPagesAndReportsOnlyTheCancel) {
    serveThreePages();
    // The second page is answered only once the parser has been cancelled after the first.
    Gate secondPage;
    server.setHandler("/p2", [this, secondPage](const LoopbackHttpServer::Request&) {
        secondPage.pass();
        return Response::ok(rss("Paged", {{"c", kDay}}, pagingLinks(server, "/p1", "/p3", "/p3")),
                            "application/rss+xml");
    });
    const PagedOutcome outcome =
        runPaged(server.url("/p1"), [secondPage](BRPagedFeedParser& parser, PagedOutcome&) {
            // Cancel must come before the gate opens; the other way round, /p2 could be answered
            // and counted as a page first. The handler and this callback hold copies of the gate,
            // which therefore have to share one state.
            parser.cancel();
            secondPage.open();
        });
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_FALSE(outcome.feed);
    EXPECT_EQ(outcome.pages, QList<qint64>{1});
    EXPECT_TRUE(server.requests("/p3").isEmpty());
}

} // namespace
