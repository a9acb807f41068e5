/*
 * Runs the podcast directory's commands against a loopback server and checks how its entries
 * become feed URLs, pasteboard data and row texts. Commands go onto the application's main queue
 * and answer later through a block or a delegate. The network tests therefore pump the event loop
 * until an answer is in, and then run the pending events so that a surplus callback would be
 * noticed. The tests of feed choice, pasteboard form and row texts work on plain entry maps and
 * wait for nothing.
 */
#include "DirectoryFixture.h"

#include "BRDirectoryItem.h"
#include "BRDirectoryItemsModel.h"
#include "BRDirectoryValueTransformers.h"
#include "JCommand.h"
#include "OperationQueue.h"

#include <QMimeData>

using Response = LoopbackHttpServer::Response;

namespace {

// The two flags record which callback ran, apart from what it delivered. An answer may be an
// invalid QVariant, as for a 404, so the value alone cannot tell "answered with nothing" from "not
// answered".
struct Outcome {
    bool object = false;
    bool error = false;
    QVariant answer;
    Error failure;
};

// Sends the command on the general queue and waits for its outcome.
Outcome send(const QString& command, const QVariantMap& arguments) {
    // Shared with the blocks instead of captured by reference: if the wait below times out, send()
    // returns while the command may still call them.
    auto outcome = std::make_shared<Outcome>();
    auto operation = std::make_shared<JCommand>(command, arguments);
    // Both blocks are set before the operation is queued, because from then on it may run.
    operation->setDidReturnWithObjectBlock([outcome](const QVariant& answer) {
        outcome->object = true;
        outcome->answer = answer;
    });
    operation->setDidReturnWithErrorBlock([outcome](const Error& error) {
        outcome->error = true;
        outcome->failure = error;
    });
    BRApplication::sharedApplication()->mainQueue()->addOperation(operation);
    // An ASSERT cannot be used in a function that returns a value. After a timeout the outcome
    // comes back with both flags false, and the caller's own checks fail too.
    EXPECT_TRUE(waitUntil([outcome] { return outcome->object || outcome->error; }));
    // Gives a second callback the chance to arrive before the copy is made, which lets callers
    // check that only one of the flags is set.
    runPendingEvents();
    return *outcome;
}

} // namespace

TEST_F(DirectoryTest, CommandsAreGetsWithEscapedArgumentsAndTheClientHeaders) {
    server.setResponse(QStringLiteral("/api/v1/categories/7/podcasts"),
                       Response::ok(R"({"podcasts":[{"title":"A"}]})", "application/json"));
    // The arguments sit in a QVariantMap, which is ordered by key. The query therefore reads
    // languages, limit, start, whatever order they are written in here.
    const Outcome outcome = send(QStringLiteral("api/v1/categories/7/podcasts"),
                                 {{QStringLiteral("start"), 100},
                                  {QStringLiteral("limit"), 100},
                                  {QStringLiteral("languages"), QStringLiteral("en")}});
    ASSERT_TRUE(outcome.object);
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.answer.toMap().value(QStringLiteral("podcasts")).toList().size(), 1);
    // Requests are filed under the path without its query, while target keeps the query as it was
    // sent.
    const auto requests = server.requests(QStringLiteral("/api/v1/categories/7/podcasts"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().method, "GET");
    EXPECT_EQ(requests.first().target, "/api/v1/categories/7/podcasts?languages=en&limit=100&start=100");
    EXPECT_TRUE(requests.first().header("User-Agent").contains("-Mac/"));
    EXPECT_EQ(requests.first().header("X-AppInfo"), requests.first().header("User-Agent"));
    EXPECT_TRUE(requests.first().header("X-DeviceInfo").contains('/'));

    // Other commands go to the secondary base, also when "api/v1" stands further on.
    EXPECT_EQ(JCommand::baseForCommand(QStringLiteral("api/v1/x")), server.urlString(QString()));
    EXPECT_EQ(JCommand::baseForCommand(QStringLiteral("x/api/v1")),
              server.urlString(QStringLiteral("/secondary")));
    // Values are percent-encoded in full: the space becomes %20 and the slash %2F, so a search
    // term cannot be read as part of the path. The "n" comes first by key order.
    EXPECT_EQ(
        JCommand::queryString({{QStringLiteral("q"), QStringLiteral("a b/c")}, {QStringLiteral("n"), 100}}),
        QStringLiteral("n=100&q=a%20b%2Fc"));
    // Without arguments the question mark is still appended, followed by an empty query.
    EXPECT_TRUE(JCommand::urlStringForCommand(QStringLiteral("api/v1/authors"), {})
                    .endsWith(QStringLiteral("/api/v1/authors?")));
}

TEST_F(DirectoryTest, CommandOutcomesByStatusAndSize) {
    // A 404 page is an answer with no object; 401 and an oversized answer are failures.
    server.setResponse(QStringLiteral("/api/v1/missing"), Response::withStatus(404, "<html>gone</html>"));
    server.setResponse(QStringLiteral("/api/v1/locked"), Response::withStatus(401));
    // 9 * 1024 * 1024 is 9437184 bytes, which is over the size a command accepts.
    server.setResponse(QStringLiteral("/api/v1/huge"),
                       Response::generated(9 * 1024 * 1024, "application/json"));
    const Outcome missing = send(QStringLiteral("api/v1/missing"), {});
    EXPECT_TRUE(missing.object);
    // The object block runs for the 404, but its QVariant is invalid; the HTML body is not passed
    // on.
    EXPECT_FALSE(missing.answer.isValid());
    const Outcome locked = send(QStringLiteral("api/v1/locked"), {});
    EXPECT_TRUE(locked.error);
    EXPECT_EQ(locked.failure.code(), -1013);
    const Outcome huge = send(QStringLiteral("api/v1/huge"), {});
    EXPECT_TRUE(huge.error);
    EXPECT_FALSE(huge.object);
    // Failed commands must lower the activity count as well as successful ones, or the count would
    // never return to zero.
    EXPECT_EQ(BRApplication::sharedApplication()->networkActivityCount(), 0);
}

TEST_F(DirectoryTest, ItemChoosesItsFeedUrl) {
    const auto feed = [](const char* url, bool enhanced) {
        return QVariantMap{{QStringLiteral("url"), QString::fromLatin1(url)},
                           {QStringLiteral("enhanced"), enhanced}};
    };
    struct Case {
        const char* name;
        QVariantMap entry;
        QString expected;
    } cases[] = {
        {"url wins",
         {{QStringLiteral("url"), QStringLiteral("http://a/u")},
          {QStringLiteral("feeds"), QVariantList{feed("http://a/f", true)}}},
         QStringLiteral("http://a/u")},
        {"second enhanced",
         {{QStringLiteral("feeds"), QVariantList{feed("http://a/1", false), feed("http://a/2", true)}}},
         QStringLiteral("http://a/2")},
        {"none enhanced",
         {{QStringLiteral("feeds"), QVariantList{feed("http://a/1", false), feed("http://a/2", false)}}},
         QStringLiteral("http://a/1")},
        {"one enhanced",
         {{QStringLiteral("feeds"), QVariantList{feed("http://a/1", true)}}},
         QStringLiteral("http://a/1")},
        {"nothing", {{QStringLiteral("title"), QStringLiteral("T")}}, QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BRDirectoryItem(c.entry).preferedFeedURL().string(), c.expected) << c.name;
}

TEST_F(DirectoryTest, ItemScrapesOnlyStorePagesAndReportsOnce) {
    const QString feedURL = serveFeed(QStringLiteral("/feed.xml"), QStringLiteral("Show"));
    // The page carries the feed's address in a feed-url attribute, which is what the scraper has
    // to find.
    server.setResponse(
        QStringLiteral("/store/id1"),
        Response::ok(QStringLiteral("<html><button feed-url=\"%1\">x</button></html>").arg(feedURL).toUtf8(),
                     "text/html"));
    server.setResponse(QStringLiteral("/store/none"), Response::ok("<html>nothing</html>", "text/html"));
    const QString port = QString::number(server.port());
    struct Case {
        QString url;
        QString expected;
    } cases[] = {
        {QStringLiteral("http://LocalHost:%1/store/id1").arg(port), feedURL},    // the store host in any case
        {QStringLiteral("http://localhost:%1/store/none").arg(port), QString()}, // no feed on the page
        {QStringLiteral("http://sub.localhost:%1/store/id1").arg(port),
         QStringLiteral("http://sub.localhost:%1/store/id1").arg(port)},
    };
    BRDirectoryItem item;
    for (const Case& c : cases) {
        int calls = 0;
        // A page without a feed reports an empty URL, so the start value must differ from that to
        // show that the callback really delivered it.
        QString got = QStringLiteral("unset");
        item.scrapeFeedURLFromITunesURL(Url(c.url), [&](const Url& url) {
            ++calls;
            got = url.string();
        });
        // This also holds for the URL that needs no scraping: its result must arrive later through
        // the event loop, so callers can rely on one order of events.
        EXPECT_EQ(calls, 0) << "never before the call returns";
        ASSERT_TRUE(waitUntil([&] { return calls > 0; })) << qPrintable(c.url);
        // Lets a second report arrive, which would raise the count to 2 and fail the next check.
        runPendingEvents();
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(got, c.expected) << qPrintable(c.url);
    }
}

TEST_F(DirectoryTest, ItemPasteboardFormLeavesTheParsedFeedOut) {
    QVariantMap entry{{QStringLiteral("title"), QStringLiteral("T")},
                      {QStringLiteral("subtitle"), QStringLiteral("S")},
                      {QStringLiteral("image_url"), QStringLiteral("http://a/i.png")},
                      {QStringLiteral("index"), 3}};
    // The parsed feed is a live object in the entry and has no pasteboard form. It is taken out of
    // the expected entry below, before the keys are compared.
    entry.insert(QStringLiteral("feed"), QVariant::fromValue(BRFeed::feed()));
    const QByteArray data = BRDirectoryItem(entry).pasteboardPropertyList();
    const auto back = BRDirectoryItem::itemWithPasteboardPropertyList(data, BRDirectoryItem::kPasteboardType);
    ASSERT_TRUE(back);
    entry.remove(QStringLiteral("feed"));
    EXPECT_EQ(back->itemData().keys(), entry.keys());
    EXPECT_EQ(back->itemData().value(QStringLiteral("title")), QStringLiteral("T"));
    // A foreign type gives a null pointer, but unreadable data under the right type gives an item
    // with no data. Callers must check for both.
    EXPECT_FALSE(BRDirectoryItem::itemWithPasteboardPropertyList(data, QStringLiteral("other")));
    EXPECT_TRUE(BRDirectoryItem::itemWithPasteboardPropertyList("not json", BRDirectoryItem::kPasteboardType)
                    ->itemData()
                    .isEmpty());

    // Rows travel as that type, the first selected row only.
    BRDirectoryItemsModel model(true, nullptr);
    model.setEntries({entry, QVariantMap{{QStringLiteral("title"), QStringLiteral("U")}}});
    // The indexes are passed in reverse, row 1 before row 0, and "T" from row 0 is still the one
    // expected: the lowest row counts, not the first in the list. The caller owns the returned
    // mime data, hence the unique_ptr.
    std::unique_ptr<QMimeData> mime(model.mimeData({model.index(1), model.index(0)}));
    EXPECT_EQ(BRDirectoryItem::itemWithPasteboardPropertyList(mime->data(BRDirectoryItem::kPasteboardType),
                                                              BRDirectoryItem::kPasteboardType)
                  ->itemData()
                  .value(QStringLiteral("title")),
              QStringLiteral("T"));
}

TEST_F(DirectoryTest, RowTextsAndVideoBadge) {
    // Has to come first, since the transformers are looked up by name below.
    BRRegisterDirectoryValueTransformers();
    ValueTransformer* subtitle =
        ValueTransformer::valueTransformerForName(QStringLiteral("BRDirectorySubtitleValueTransformer"));
    ValueTransformer* title =
        ValueTransformer::valueTransformerForName(QStringLiteral("BRDirectoryTitleValueTransformer"));
    ASSERT_TRUE(subtitle && title);
    // A JSON null leaves the key present with a null value, so testing for the key alone would
    // show an empty subtitle instead of the summary.
    const QVariantMap nullSubtitle{{QStringLiteral("subtitle"), QVariant::fromValue(nullptr)},
                                   {QStringLiteral("summary"), QStringLiteral("Sum")}};
    EXPECT_EQ(subtitle->transformedValue(nullSubtitle).toString(), QStringLiteral("Sum"));
    EXPECT_EQ(subtitle
                  ->transformedValue(QVariantMap{{QStringLiteral("subtitle"), QStringLiteral("Sub")},
                                                 {QStringLiteral("summary"), QStringLiteral("Sum")}})
                  .toString(),
              QStringLiteral("Sub"));
    // The title contains "%1" to make sure it is not treated as a placeholder when the number is
    // put in front of it.
    EXPECT_EQ(title
                  ->transformedValue(QVariantMap{{QStringLiteral("index"), 3},
                                                 {QStringLiteral("title"), QStringLiteral("T %1")}})
                  .toString(),
              QStringLiteral("3. T %1"));

    const auto feeds = [](std::initializer_list<bool> video) {
        QVariantList list;
        for (bool v : video)
            list << QVariantMap{{QStringLiteral("video"), v}};
        return QVariantMap{{QStringLiteral("feeds"), list}};
    };
    // Two video feeds out of three show the badge and one out of three hides it. An entry without
    // feeds does not hide it either.
    EXPECT_FALSE(BRDirectoryItemsModel::videoIndicatorHidden(feeds({false, true, true})));
    EXPECT_TRUE(BRDirectoryItemsModel::videoIndicatorHidden(feeds({false, false, true})));
    EXPECT_FALSE(BRDirectoryItemsModel::videoIndicatorHidden(QVariantMap{}));
}

TEST_F(DirectoryTest, CommandCallsItsBlockOrElseItsDelegate) {
    server.setResponse(QStringLiteral("/api/v1/x"), Response::ok(R"({"podcasts":[]})", "application/json"));
    struct Delegate : JCommandDelegate {
        int objects = 0;
        void commandDidReturnWithObject(JCommand*, const QVariant&) override { ++objects; }
    } delegate;
    QObject owner;
    auto withDelegate =
        std::make_shared<JCommand>(QStringLiteral("api/v1/x"), QVariantMap{}, &delegate, &owner);
    auto withBoth = std::make_shared<JCommand>(QStringLiteral("api/v1/x"), QVariantMap{}, &delegate, &owner);
    int blockCalls = 0;
    // This command has the delegate as well. Both commands get the same answer, so a delegate
    // count of 1 instead of 2 shows that the block takes the delegate's place.
    withBoth->setDidReturnWithObjectBlock([&](const QVariant&) { ++blockCalls; });
    BRApplication::sharedApplication()->mainQueue()->addOperation(withDelegate);
    BRApplication::sharedApplication()->mainQueue()->addOperation(withBoth);
    ASSERT_TRUE(waitUntil([&] { return delegate.objects == 1 && blockCalls == 1; }));
    // The wait ends as soon as both counts are 1, so they are checked again after any late
    // callbacks have run.
    runPendingEvents();
    EXPECT_EQ(delegate.objects, 1);
    EXPECT_EQ(blockCalls, 1);
}
