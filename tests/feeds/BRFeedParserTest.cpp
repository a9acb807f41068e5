/*
 * Fetches feeds from an in-process HTTP server through BRFeedParser and checks what the caller
 * gets: a feed, a null feed for an unchanged one, or an error. A queued parser reports through two
 * blocks, and runQueued gathers their calls into one Outcome. The blocking entry points run
 * through onWorker instead, which leaves the main thread free to handle events. Each test owns its
 * server and sets up a path before a parser asks for it. The store domain is static state shared
 * by the parsers, so the test that changes it also puts it back.
 */
#include "BRFeedParser.h"
#include "CredentialsPrompt.h"
#include "HVString.h"
#include "LoopbackHttpServer.h"
#include "MainThread.h"
#include "OperationQueue.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using Response = LoopbackHttpServer::Response;

// A file that does not open only records a failure with its name. The function then goes on and
// returns empty bytes, because a fatal assertion cannot be used where a value is returned.
QByteArray fixture(const char* name) {
    QFile file(QStringLiteral(BRIMLET_TEST_DATA "/") + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// The extra text lands after the feed's own title and before its single item, so it can hold
// further channel elements, a second title or mere padding. The enclosure's file name and its
// length of 5 also enter the expected content hash below.
QByteArray smallFeed(const QByteArray& extraChannel = {}) {
    return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Loopback</title>" + extraChannel +
           "<item><title>One</title><guid>1</guid><enclosure url=\"http://127.0.0.1/one.mp3\" length=\"5\" "
           "type=\"audio/mpeg\"/></item></channel></rss>";
}

// The outcome of a queued parser, as the main thread receives it.
struct Outcome {
    // Kept apart from `feed` because a null feed is an outcome of its own: the feed block did run,
    // but the server had nothing new.
    bool feedDelivered = false;
    bool errorDelivered = false;
    // Starts true and is and-ed with every delivery, so a single call off the main thread leaves
    // it false for good.
    bool onMainThread = true;
    BRFeedPtr feed;
    Error error;
};

// Replaces both blocks of the parser, queues it and waits for the first report. The blocks share
// ownership of the outcome, so a call that came after this function has returned would still write
// to live memory. The caller gets a copy.
Outcome runQueued(const std::shared_ptr<BRFeedParser>& parser) {
    auto outcome = std::make_shared<Outcome>();
    parser->setDidParseFeedBlock([outcome](const BRFeedPtr& feed) {
        outcome->feedDelivered = true;
        outcome->onMainThread = outcome->onMainThread && isMainThread();
        outcome->feed = feed;
    });
    parser->setDidEndWithError([outcome](const Error& error) {
        outcome->errorDelivered = true;
        outcome->onMainThread = outcome->onMainThread && isMainThread();
        outcome->error = error;
    });
    OperationQueue queue(QStringLiteral("parsers"), 2);
    queue.addOperation(parser);
    // This wait must come before the blocking one: the blocks are delivered on the main thread,
    // which has to keep handling events until one has run. A timeout is not fatal here, so the
    // caller then sees both flags false and its own assertions fail.
    EXPECT_TRUE(waitUntil([&] { return outcome->feedDelivered || outcome->errorDelivered; }));
    queue.waitUntilAllOperationsAreFinished();
    return *outcome;
}

// Runs a blocking entry point on a worker while the main thread keeps its events going.
template <typename Fn> void onWorker(Fn fn) {
    // Atomic because the worker sets it while the main thread polls it.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        fn();
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load(); }, 30000));
    // The join is reached even when the wait above gave up, since destroying a thread that can
    // still be joined ends the process. It also means that what `fn` captured by reference stays
    // valid, and that its results can be read without a lock afterwards.
    worker.join();
}

// Plays back a fixed list of answers, one for each request, and completes within the call itself.
// `asked` serves both as the position in the list and as the count the tests check.
class FakePrompt : public CredentialsPrompt {
public:
    struct Answer {
        bool ok;
        QString username;
        QString password;
    };
    QList<Answer> answers;
    int asked = 0;
    bool onMainThread = true;
    Url askedURL;

    void requestCredentials(const Url& url, const QString&, bool, Completion completion) override {
        onMainThread = onMainThread && isMainThread();
        askedURL = url;
        // Past the end of the list the answer is a cancel. With two answers, a third request finds
        // `asked` at 2 and is turned down, so a parser that asks too often sees a refusal instead
        // of reading out of range.
        const Answer answer = answers.value(asked, Answer{false, {}, {}});
        // Counted before the completion runs, so a request made from inside it would get the next
        // answer and not the same one again.
        ++asked;
        completion(answer.ok, answer.username, answer.password);
    }
};

TEST(BRFeedParser, ConditionalRequestWithTheStoredEntityTag) {
    LoopbackHttpServer server;
    server.setHandler(QStringLiteral("/feed.xml"), [](const LoopbackHttpServer::Request& request) {
        // The double quotes belong to the entity tag and have to come back unchanged. The first
        // parser sends no tag and gets the full feed; the second sends "v1" in its quotes and gets
        // a 304 without a body.
        if (request.header("If-None-Match") == "\"v1\"")
            return Response::withStatus(304);
        return Response::ok(smallFeed(), "application/rss+xml").addHeader("ETag", "\"v1\"");
    });

    auto first = BRFeedParser::feedParser();
    first->setUrl(server.url(QStringLiteral("/feed.xml")));
    const Outcome fresh = runQueued(first);
    ASSERT_TRUE(fresh.feedDelivered);
    // Fatal, because the lines below dereference the feed.
    ASSERT_TRUE(fresh.feed);
    EXPECT_TRUE(fresh.onMainThread);
    EXPECT_EQ(fresh.feed->etag(), QStringLiteral("\"v1\""));
    // The digest covers the enclosure's file name followed directly by its length: "one.mp3" and
    // "5" give "one.mp35".
    EXPECT_EQ(fresh.feed->contentHash(), MD5Hash(QStringLiteral("one.mp35")));
    EXPECT_GT(first->feedLength(), 0u);

    auto second = BRFeedParser::feedParser();
    second->setUrl(server.url(QStringLiteral("/feed.xml")));
    second->setEtag(fresh.feed->etag());
    const Outcome notModified = runQueued(second);
    EXPECT_TRUE(notModified.feedDelivered);
    // A 304 arrives through the feed block with a null feed. Code that sets this block must
    // therefore test the pointer before using it, and must not expect the error block to run.
    EXPECT_FALSE(notModified.feed);
    EXPECT_FALSE(notModified.errorDelivered);
    const auto requests = server.requests(QStringLiteral("/feed.xml"));
    ASSERT_EQ(requests.size(), 2);
    EXPECT_FALSE(requests[0].hasHeader("If-None-Match"));
    EXPECT_EQ(requests[1].header("If-None-Match"), QByteArray("\"v1\""));
    EXPECT_EQ(requests[0].header("User-Agent"), QByteArray("Brimlet/") +
                                                    QCoreApplication::applicationVersion().toUtf8() +
                                                    " (like iTunes/10.1.2)");
    // The server's host is outside the store domain in force here, so the store's header field
    // must be absent.
    EXPECT_FALSE(requests[0].hasHeader("X-Apple-Store-Front"));
}

TEST(BRFeedParser, StoreDomainGetsTheStoreHeaders) {
    LoopbackHttpServer server;
    server.setResponse(QStringLiteral("/feed.xml"), Response::ok(smallFeed()));
    BRFeedParser::setStoreWebDomain(QStringLiteral("127.0.0"));
    onWorker([&] { EXPECT_TRUE(BRFeedParser::parsedFeedWithURL(server.url(QStringLiteral("/feed.xml")))); });
    // Put back before any fatal assertion, which would leave the test early and let later tests
    // run with the loopback host as the store.
    BRFeedParser::setStoreWebDomain(QStringLiteral("itunes.apple.com"));
    const auto requests = server.requests(QStringLiteral("/feed.xml"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].header("X-Apple-Store-Front"), QByteArray("143441-1,12"));
    EXPECT_TRUE(requests[0]
                    .header("User-Agent")
                    .contains("(like iTunes/10.1.2), iTunes/10.1.2 (Macintosh; Intel Mac OS X 10.6.6) "
                              "AppleWebKit/533.19.4"));
}

// Three fetches tell the cases apart. A 301 from /old makes /feed.xml the changed address; a 301
// to a feed that carries its own new-feed-url yields that address instead of /named.xml; a 302
// yields none, as the old address stays good.
TEST(BRFeedParser, PermanentRedirectBecomesTheNewAddressUnlessTheFeedNamesOne) {
    LoopbackHttpServer server;
    server.setRedirect(QStringLiteral("/old"), 301, "/feed.xml");
    server.setResponse(QStringLiteral("/feed.xml"), Response::ok(smallFeed()));
    server.setRedirect(QStringLiteral("/old-named"), 301, "/named.xml");
    server.setResponse(
        QStringLiteral("/named.xml"),
        Response::ok(smallFeed("<itunes:new-feed-url>http://example.com/new</itunes:new-feed-url>")));
    server.setRedirect(QStringLiteral("/temporary"), 302, "/feed.xml");

    BRFeedPtr moved, named, temporary;
    onWorker([&] {
        moved = BRFeedParser::parsedFeedWithURL(server.url(QStringLiteral("/old")));
        named = BRFeedParser::parsedFeedWithURL(server.url(QStringLiteral("/old-named")));
        temporary = BRFeedParser::parsedFeedWithURL(server.url(QStringLiteral("/temporary")));
    });
    ASSERT_TRUE(moved && named && temporary);
    // The source stays the address that was asked for, even after a redirect. The new address is
    // only offered beside it, in changedSourceURL.
    EXPECT_EQ(moved->sourceURL(), server.url(QStringLiteral("/old")));
    EXPECT_EQ(moved->changedSourceURL(), server.url(QStringLiteral("/feed.xml")));
    EXPECT_EQ(named->changedSourceURL().string(), QStringLiteral("http://example.com/new"));
    EXPECT_TRUE(temporary->changedSourceURL().isEmpty());
}

TEST(BRFeedParser, CredentialsInTheURLAnswerTheChallenge) {
    LoopbackHttpServer server;
    server.setBasicAuth(QStringLiteral("/secure.xml"), QStringLiteral("user"), QStringLiteral("pass"),
                        Response::ok(smallFeed()));
    // Places the user name and password in front of the host, the form in which a subscriber can
    // type them into an address.
    const QString withUser = server.urlString(QStringLiteral("/secure.xml"))
                                 .replace(QLatin1String("http://"), QLatin1String("http://user:pass@"));
    BRFeedPtr feed;
    Error error;
    onWorker([&] { feed = BRFeedParser::parsedFeedWithURL(Url(withUser), &error); });
    ASSERT_TRUE(feed) << error.toString().toStdString();
    // The credentials are taken out of the address: the source URL equals the plain one, and the
    // name and password are found in their own fields.
    EXPECT_EQ(feed->sourceURL(), server.url(QStringLiteral("/secure.xml")));
    EXPECT_EQ(feed->username(), QStringLiteral("user"));
    EXPECT_EQ(feed->password(), QStringLiteral("pass"));
    EXPECT_GE(server.authorizationAttempts(QStringLiteral("/secure.xml")), 1);
}

TEST(BRFeedParser, AsksThePromptOnEveryRefusalUntilCancelled) {
    LoopbackHttpServer server;
    server.setBasicAuth(QStringLiteral("/secure.xml"), QStringLiteral("user"), QStringLiteral("pass"),
                        Response::ok(smallFeed()));

    auto prompt = std::make_shared<FakePrompt>();
    // The wrong password is refused and leads to a second question, and the right one then lets
    // the fetch finish, hence two questions for one feed.
    prompt->answers = {{true, QStringLiteral("user"), QStringLiteral("wrong")},
                       {true, QStringLiteral("user"), QStringLiteral("pass")}};
    auto parser = BRFeedParser::feedParser();
    parser->setUrl(server.url(QStringLiteral("/secure.xml")));
    parser->setCredentialsPrompt(prompt);
    const Outcome granted = runQueued(parser);
    ASSERT_TRUE(granted.feed);
    EXPECT_EQ(prompt->asked, 2);
    EXPECT_TRUE(prompt->onMainThread);
    EXPECT_EQ(granted.feed->username(), QStringLiteral("user"));

    auto refusing = std::make_shared<FakePrompt>();
    // The same wrong start, but the second question is cancelled. That ends the fetch with an
    // authentication error instead of a third question.
    refusing->answers = {{true, QStringLiteral("user"), QStringLiteral("wrong")}, {false, {}, {}}};
    auto cancelled = BRFeedParser::feedParser();
    cancelled->setUrl(server.url(QStringLiteral("/secure.xml")));
    cancelled->setCredentialsPrompt(refusing);
    const Outcome refused = runQueued(cancelled);
    EXPECT_EQ(refusing->asked, 2);
    ASSERT_TRUE(refused.errorDelivered);
    EXPECT_EQ(refused.error.domain(), kURLErrorDomain);
    EXPECT_EQ(refused.error.code(), -1013);
    EXPECT_EQ(refused.error.localizedDescription(), QStringLiteral("Authentication failed."));
    EXPECT_EQ(refused.error.recoverySuggestion(),
              QStringLiteral("The feed could not be read because the username or password was incorrect."));

    // The class entry point never asks (no prompt is handed to it): it fails at once.
    Error error;
    onWorker([&] {
        EXPECT_FALSE(BRFeedParser::parsedFeedWithURL(server.url(QStringLiteral("/secure.xml")), &error));
    });
    EXPECT_EQ(error.code(), -1013);
}

TEST(BRFeedParser, WebPagesAndOtherDocuments) {
    LoopbackHttpServer server;
    server.setResponse(QStringLiteral("/page"), Response::ok(fixture("page.html"), "text/html"));
    // The same HTML body as /page, now with a 404. Both cases end with the same domain and code,
    // so the suggestion alone shows that the status was taken into account.
    Response missing = Response::withStatus(404, fixture("page.html"));
    server.setResponse(QStringLiteral("/missing"), missing);
    server.setResponse(QStringLiteral("/list.opml"), Response::ok(fixture("subscriptions.opml")));
    server.setResponse(QStringLiteral("/text.xml"), Response::ok(fixture("no_enclosures.xml")));
    server.setResponse(QStringLiteral("/broken.xml"), Response::ok("<rss><channel><title>x</title><item>"));

    // A negative code or a null suggestion means that the value is not checked. The broken
    // document uses both, so only its error domain is fixed by this table.
    const struct {
        const char* path;
        const char* domain;
        qint64 code;
        const char* suggestion;
    } cases[] = {
        {"/page", "NSURLErrorDomain", 512, "Returned content is a website and not a podcast feed."},
        {"/missing", "NSURLErrorDomain", 512, "The podcast feed can not be found."},
        {"/list.opml", "kPodcastFeedParserErrorDomain", 0,
         "The podcast could not be read either because the feed does not exist or because the feed format is "
         "not "
         "supported."},
        {"/broken.xml", "NSXMLParserErrorDomain", -1, nullptr},
    };
    for (const auto& c : cases) {
        auto parser = BRFeedParser::feedParser();
        parser->setUrl(server.url(QString::fromLatin1(c.path)));
        const Outcome outcome = runQueued(parser);
        // Fatal, so the first path without an error ends the whole test, including the check after
        // the loop. The path in the message tells which one it was.
        ASSERT_TRUE(outcome.errorDelivered) << c.path;
        EXPECT_EQ(outcome.error.domain(), QString::fromLatin1(c.domain)) << c.path;
        if (c.code >= 0) {
            EXPECT_EQ(outcome.error.code(), c.code) << c.path;
        }
        if (c.suggestion) {
            EXPECT_EQ(outcome.error.recoverySuggestion(), QString::fromUtf8(c.suggestion)) << c.path;
        }
    }
    // A well-formed feed without playable items is a feed, not an error.
    auto parser = BRFeedParser::feedParser();
    parser->setUrl(server.url(QStringLiteral("/text.xml")));
    const Outcome text = runQueued(parser);
    ASSERT_TRUE(text.feedDelivered);
    ASSERT_TRUE(text.feed);
    EXPECT_TRUE(text.feed->episodes().isEmpty());
}

TEST(BRFeedParser, SizeCapAndTransferTimeout) {
    LoopbackHttpServer server;
    // The 5000 spaces sit inside the channel, so the document is well formed and only its size can
    // make it fail against the limit of 1000 set below.
    server.setResponse(QStringLiteral("/big.xml"), Response::ok(smallFeed(QByteArray(5000, ' '))));
    Response stalled = Response::ok(smallFeed());
    // The server takes the request and then keeps silent, which leaves the parser's own timeout to
    // end the wait.
    stalled.interruption = LoopbackHttpServer::Interruption::StallBeforeAnswer;
    server.setResponse(QStringLiteral("/stall.xml"), stalled);

    auto defaults = BRFeedParser::feedParser();
    // A parser on which neither bound was set still starts with both above zero. The two parsers
    // below lower one bound each.
    EXPECT_GT(defaults->timeout(), 0.0);
    EXPECT_GT(defaults->limitSize(), 0u);

    auto big = BRFeedParser::feedParser();
    big->setUrl(server.url(QStringLiteral("/big.xml")));
    big->setLimitSize(1000);
    const Outcome tooBig = runQueued(big);
    ASSERT_TRUE(tooBig.errorDelivered);
    EXPECT_EQ(tooBig.error.code(), -1103);

    auto slow = BRFeedParser::feedParser();
    slow->setUrl(server.url(QStringLiteral("/stall.xml")));
    slow->setTimeout(0.3);
    const Outcome timedOut = runQueued(slow);
    ASSERT_TRUE(timedOut.errorDelivered);
    EXPECT_EQ(timedOut.error.domain(), kURLErrorDomain);
}

// A feed whose transfer breaks off is a transport failure, never the episodes that made it
// through: refresh must not take half a feed for the feed.
TEST(BRFeedParser, ATransferThatBreaksOffIsAFailure) {
    LoopbackHttpServer server;
    QByteArray items;
    for (int i = 0; i < 3; ++i)
        items += "<item><title>E" + QByteArray::number(i) + "</title><guid>" + QByteArray::number(i) +
                 "</guid><enclosure url=\"http://127.0.0.1/" + QByteArray::number(i) +
                 ".mp3\" length=\"5\" type=\"audio/mpeg\"/></item>";
    const QByteArray body = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Cut</title>" +
                            items + "</channel></rss>";
    Response cut = Response::ok(body, "application/rss+xml");
    cut.interruption = LoopbackHttpServer::Interruption::DropAfterBytes;
    // The index of the third item equals the number of bytes before it. E0 and E1 thus arrive
    // complete, while E2 and the closing tags never do.
    cut.interruptAfterBytes = body.indexOf("<item><title>E2");
    server.setResponse(QStringLiteral("/cut.xml"), cut);

    auto parser = BRFeedParser::feedParser();
    parser->setUrl(server.url(QStringLiteral("/cut.xml")));
    const Outcome outcome = runQueued(parser);
    // Two whole items did arrive, yet the feed block must not run. The blocking form below has to
    // agree: a null feed and the same error code.
    EXPECT_FALSE(outcome.feedDelivered);
    ASSERT_TRUE(outcome.errorDelivered);
    EXPECT_EQ(outcome.error.domain(), kURLErrorDomain);
    EXPECT_EQ(outcome.error.code(), -1005);

    Error error;
    BRFeedPtr feed;
    onWorker([&] { feed = BRFeedParser::parsedFeedWithURL(server.url(QStringLiteral("/cut.xml")), &error); });
    EXPECT_FALSE(feed);
    EXPECT_EQ(error.code(), -1005);
}

TEST(BRFeedParser, FeedSchemesAreFetchedOverHttp) {
    LoopbackHttpServer server;
    server.setResponse(QStringLiteral("/feed.xml"), Response::ok(smallFeed()));
    const QString feedScheme = server.urlString(QStringLiteral("/feed.xml"))
                                   .replace(QLatin1String("http://"), QLatin1String("feed://"));
    BRFeedPtr feed;
    onWorker([&] { feed = BRFeedParser::parsedFeedWithURL(Url(feedScheme)); });
    ASSERT_TRUE(feed);
    // The feed keeps the address as it was given, feed scheme included. The switch to http
    // concerns the request alone.
    EXPECT_EQ(feed->sourceURL().string(), feedScheme);
    EXPECT_EQ(server.requests(QStringLiteral("/feed.xml")).size(), 1);
}

// Picks the alternate titled "Other" by its index in the offered list and answers kNotFound when
// there is none. It counts the questions, so a test can tell whether a second switch was
// considered.
class SwitchingDelegate : public BRFeedParserDelegate {
public:
    int asked = 0;
    quint64 feedParserShouldSwitchOneOfTheAlternativeFeeds(BRFeedParser*,
                                                           const QList<QMap<QString, QString>>& list,
                                                           const BRFeedPtr&) override {
        ++asked;
        for (int i = 0; i < list.size(); ++i)
            if (list[i].value(QStringLiteral("title")) == QLatin1String("Other"))
                return quint64(i);
        return kNotFound;
    }
};

TEST(BRFeedParser, SwitchesToTheAlternateTheDelegateChooses) {
    LoopbackHttpServer server;
    // Both documents carry both links. The second feed would thus offer the same choice again,
    // which is what gives the count of one below its meaning.
    const QByteArray links =
        "<atom:link rel=\"alternate\" type=\"application/rss+xml\" href=\"" +
        server.urlString(QStringLiteral("/self.xml")).toUtf8() +
        "\" title=\"Self\"/><atom:link rel=\"alternate\" type=\"application/rss+xml\" href=\"" +
        server.urlString(QStringLiteral("/other.xml")).toUtf8() + "\" title=\"Other\"/>";
    server.setResponse(QStringLiteral("/self.xml"), Response::ok(smallFeed(links)));
    // This document has two titles, "Loopback" and then "Other feed". The test expects the later
    // one, which also proves that the content came from /other.xml.
    server.setResponse(QStringLiteral("/other.xml"),
                       Response::ok(smallFeed("<title>Other feed</title>" + links)));
    auto delegate = std::make_shared<SwitchingDelegate>();
    auto parser = BRFeedParser::feedParser();
    parser->setUrl(server.url(QStringLiteral("/self.xml")));
    parser->setDelegate(delegate);
    BRFeedPtr feed;
    onWorker([&] { feed = parser->parsedFeed(); });
    ASSERT_TRUE(feed);
    EXPECT_EQ(delegate->asked, 1); // the switch happens once
    EXPECT_EQ(feed->title(), QStringLiteral("Other feed"));
    EXPECT_EQ(feed->sourceURL(), server.url(QStringLiteral("/other.xml")));
}

TEST(BRFeedParser, AQueuedFetchAnnouncesItsURLOnTheMainThreadBeforeItsOutcome) {
    LoopbackHttpServer server;
    server.setResponse(QStringLiteral("/feed.xml"), Response::ok(smallFeed()));
    const Url url = server.url(QStringLiteral("/feed.xml"));
    auto parser = BRFeedParser::feedParser();
    parser->setUrl(url);
    // Lives on the main thread and serves as the connection's context. Qt queues a signal emitted
    // on another thread to the context object's thread, so the function below can append to
    // `events` without a lock.
    QObject listener;
    QStringList events;
    QObject::connect(parser.get(), &BRFeedParser::willParseFeedWithURL, &listener, [&](const Url& announced) {
        events << (isMainThread() ? QStringLiteral("will ") : QStringLiteral("off main ")) +
                      announced.string();
    });
    parser->setDidParseFeedBlock([&](const BRFeedPtr& feed) { events << (feed ? "feed" : "not modified"); });
    parser->setDidEndWithError([&](const Error&) { events << QStringLiteral("error"); });
    OperationQueue queue(QStringLiteral("parsers"), 2);
    queue.addOperation(parser);
    // Two entries are expected, the announcement and the outcome. The events still pending are run
    // afterwards, so that a surplus report would show up in the comparison.
    EXPECT_TRUE(waitUntil([&] { return events.size() >= 2; }));
    queue.waitUntilAllOperationsAreFinished();
    runPendingEvents();
    EXPECT_EQ(events, (QStringList{QStringLiteral("will ") + url.string(), QStringLiteral("feed")}));
}

TEST(BRFeedParser, ACancelledParserDeliversNothing) {
    LoopbackHttpServer server;
    Response slow = Response::ok(smallFeed());
    // The feed is a little over 200 bytes, so at this rate its body takes about a second. That
    // leaves time to cancel while the transfer is still under way.
    slow.bytesPerSecond = 200;
    server.setResponse(QStringLiteral("/slow.xml"), slow);
    auto parser = BRFeedParser::feedParser();
    parser->setUrl(server.url(QStringLiteral("/slow.xml")));
    std::atomic<bool> delivered{false};
    parser->setDidParseFeedBlock([&](const BRFeedPtr&) { delivered = true; });
    parser->setDidEndWithError([&](const Error&) { delivered = true; });
    OperationQueue queue(QStringLiteral("parsers"), 2);
    queue.addOperation(parser);
    // Wait until the request is out.
    EXPECT_TRUE(waitUntil([&] { return !server.requests(QStringLiteral("/slow.xml")).isEmpty(); }));
    parser->cancel();
    queue.waitUntilAllOperationsAreFinished();
    // A block that was already queued to the main thread would run here, before the flag is read.
    // Without this step such a late delivery would go unnoticed.
    runPendingEvents();
    EXPECT_FALSE(delivered.load());
}

} // namespace
