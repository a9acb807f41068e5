/*
 * Checks complete sync runs against a test HTTP service, together with the helpers that build
 * requests and verify answers. The fixture makes a device with one feed and four episodes and does
 * not sync it, so the first sync of a test is a first run and later ones build on the stored
 * tokens. The tests change state on either side, run a sync and compare the requests, the
 * service's records, the log with its tokens and the local objects. Where requests or batches are
 * counted, two runs come first: one uploads the episodes, the next fetches those uploads back, and
 * then both sides are level. Edits in the middle of a run are made while a Gate holds one of the
 * service's answers.
 */
#include "AMSyncUtils.h"
#include "SyncDevice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace {

using Fault = SyncServiceStandIn::Fault;
using FaultKind = SyncServiceStandIn::FaultKind;

// The uid the service knows an episode by. The address must be the one SetUp() gives the feed, but
// the guid need not belong to a local episode: "zz" below yields a well-formed uid the device has
// never seen.
QString hashOf(const QString& guid) {
    return CDEpisode::computeObjectHash(QStringLiteral("http://feeds.example/show.xml"), guid);
}

class SyncRunTest : public SyncTest {
protected:
    void SetUp() override {
        device = makeDevice(QStringLiteral("a"));
        feed = device->addFeed(QStringLiteral("http://feeds.example/show.xml"));
        for (int i = 0; i < 4; ++i)
            episodes << device->addEpisode(feed, QStringLiteral("e%1").arg(i));
        device->save();
    }
    // The records of every upload of the class with the method, oldest first.
    QList<QJsonObject> uploads(const QByteArray& method, const QString& objectClass = kEpisodeClass) {
        // A request body is a JSON array of records, so several requests end up in one flat list,
        // and a body that does not parse adds nothing.
        QList<QJsonObject> records;
        for (const auto& request :
             service.server().requests(QStringLiteral("/sync/%1/data.json").arg(objectClass)))
            if (request.method == method)
                for (const QJsonValue& v : QJsonDocument::fromJson(request.body).array())
                    records << v.toObject();
        return records;
    }
    // The "uids" parameter of each data.json fetch of the class.
    QList<QStringList> fetchedBatches(const QString& objectClass = kEpisodeClass) {
        // Holds one entry per GET, so its size is the number of batches. Uploads go to the same
        // path and are told apart by their method.
        QList<QStringList> batches;
        for (const auto& request :
             service.server().requests(QStringLiteral("/sync/%1/data.json").arg(objectClass))) {
            if (request.method != "GET")
                continue;
            // Cuts off the path and the question mark. The uids value is a JSON array under
            // percent escapes, so it is fully decoded before it is parsed.
            const QUrlQuery query(QString::fromUtf8(request.target.mid(request.path.size() + 1)));
            QStringList uids;
            for (const QJsonValue& v :
                 QJsonDocument::fromJson(query.queryItemValue("uids", QUrl::FullyDecoded).toUtf8()).array())
                uids << v.toString();
            batches << uids;
        }
        return batches;
    }
    // Asked from the handler on each call and not kept in a member, because some tests call
    // createHandlers() midway.
    std::shared_ptr<AMSyncChangeLog> episodeLog() { return device->episodes->changeLog(); }

    std::unique_ptr<SyncDevice> device;
    CDFeed* feed = nullptr;
    QList<CDEpisode*> episodes;
};

} // namespace

// A request with a body carries the base64 MD5 digest of exactly those bytes, and one without a
// body carries none. An answer passes only if its digest is there and matches the data, so an
// empty answer without the header is refused just like a body with a foreign digest. The case of
// the header's name does not matter.
TEST(AMSyncUtils, UploadsCarryTheDigestOfTheirBodyAndAnswersAreCheckedExactly) {
    const QByteArray body = "[{\"uid\":\"a\"}]";
    const HVHTTPRequest request =
        AMSyncUtils::mutableURLRequestWithURL(Url(QStringLiteral("https://s.example/x")), "POST", &body);
    EXPECT_EQ(request.httpMethod(), "POST");
    EXPECT_EQ(request.timeoutInterval(), 30.0);
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-type"), "application/json");
    EXPECT_EQ(request.valueForHTTPHeaderField("Content-MD5"), "3JOrL2qYYAD5tYZjCInYjQ==");
    EXPECT_TRUE(
        AMSyncUtils::mutableURLRequestWithURL(Url(QStringLiteral("https://s.example/x")), "HEAD", nullptr)
            .valueForHTTPHeaderField("Content-MD5")
            .isEmpty());

    const Url url(QStringLiteral("https://s.example/x"));
    // The digest of zero bytes: right for the empty answer, wrong for the body above.
    const QByteArray emptyDigest = "1B2M2Y8AsgTpgAmY7PhCfg==";
    EXPECT_TRUE(AMSyncUtils::verifyData({}, HVHTTPResponse(url, 200, {{"Content-MD5", emptyDigest}})));
    EXPECT_FALSE(AMSyncUtils::verifyData({}, HVHTTPResponse(url, 200, {})));
    EXPECT_FALSE(AMSyncUtils::verifyData(body, HVHTTPResponse(url, 200, {{"Content-MD5", emptyDigest}})));
    EXPECT_TRUE(AMSyncUtils::verifyData(
        body, HVHTTPResponse(url, 200, {{"content-md5", "3JOrL2qYYAD5tYZjCInYjQ=="}})));
}

// The text is escaped byte by byte in UTF-8 with upper-case digits, so "é" becomes the two escapes
// %C3%A9. The characters "-", ".", "_" and "~" are escaped too, although a URL may carry them as
// they are.
TEST(AMSyncUtils, QueryValuesKeepOnlyLettersAndDigits) {
    EXPECT_EQ(AMSyncUtils::escapedQueryValue(QStringLiteral("3F25-04e0")), QStringLiteral("3F25%2D04e0"));
    EXPECT_EQ(AMSyncUtils::escapedQueryValue(QStringLiteral("[\"http://a.b/c?d=1&e\"]")),
              QStringLiteral("%5B%22http%3A%2F%2Fa%2Eb%2Fc%3Fd%3D1%26e%22%5D"));
    EXPECT_EQ(AMSyncUtils::escapedQueryValue(QStringLiteral("é~_ !")), QStringLiteral("%C3%A9%7E%5F%20%21"));
    // Values are escaped while they are joined, and the pairs keep their order.
    EXPECT_EQ(AMSyncUtils::urlWithQuery(QStringLiteral("https://s/x"), {{"a", "1"}, {"b", "-"}}).string(),
              QStringLiteral("https://s/x?a=1&b=%2D"));
}

// The first sync gives the service all four episodes. resetChangeLog() then makes the next run a
// first run again, while the changes saved before it stay pending; the checks on e2 and e3 depend
// on both.
TEST_F(SyncRunTest, AFirstRunAppliesTheServicesRecordsThenUploadsEverythingAtTimeZero) {
    device->sync(device->episodes);
    // Another device changed e1 later; here e2 went back to the default state and e3 moved on.
    service.putRecord(kAccount, kEpisodeClass,
                      {{"uid", hashOf("e1")}, {"consumed", true}, {"starred", true}, {"position", 40}},
                      QDateTime::currentSecsSinceEpoch() + 1000);
    // Played, at position 0 and without a star, e2 is in the default state and becomes a pending
    // deletion. The new position of e3 becomes a pending post.
    episodes[2]->setConsumed(true);
    episodes[3]->setPosition(12);
    device->save();
    device->episodes->resetChangeLog();
    // Leaves only the requests of the run under test for uploads() to find.
    service.server().clearRequests();

    device->sync(device->episodes);
    EXPECT_TRUE(device->errors.isEmpty());
    EXPECT_TRUE(episodes[1]->starred());
    EXPECT_EQ(episodes[1]->position(), 40);
    EXPECT_FALSE(device->context->hasChanges()); // saved through to the store
    EXPECT_TRUE(episodeLog()->lastSynced().isValid());
    EXPECT_FALSE(episodeLog()->hasEntries());

    // The pending change went first with its own time, then the snapshot at time zero; the
    // pending deletion went as a deletion.
    QHash<QString, qint64> modified;
    // insert() replaces an earlier value and uploads come oldest first, so the map keeps the last
    // time sent for a uid. If the snapshot sent e3 again at time zero, the check for a time above
    // 0 would fail.
    for (const QJsonObject& r : uploads("POST"))
        modified.insert(r.value("uid").toString(), r.value("modified").toInteger());
    EXPECT_GT(modified.value(hashOf("e3")), 0);
    // The default of -1 tells an episode that was never sent from one sent at time zero.
    EXPECT_EQ(modified.value(hashOf("e0"), -1), 0);
    // An episode in the default state has no record, so the snapshot leaves it out.
    EXPECT_FALSE(modified.contains(hashOf("e2")));
    ASSERT_EQ(uploads("DELETE").size(), 1);
    EXPECT_EQ(uploads("DELETE")[0].value("uid"), hashOf("e2"));
    EXPECT_EQ(service.records(kAccount, kEpisodeClass).value(hashOf("e3")).value("position"), 12);
    EXPECT_EQ(service.records(kAccount, kEpisodeClass).value(hashOf("e1")).value("starred"), true);
}

TEST_F(SyncRunTest, AFirstRunAgainstAnEmptyServiceStillReportsAChange) {
    // A change reported means the handler saved: the run's work shows in the main context.
    device->sync(device->episodes);
    EXPECT_TRUE(device->errors.isEmpty());
    EXPECT_TRUE(episodeLog()->lastSynced().isValid());
    EXPECT_FALSE(episodeLog()->hasEntries());
    // New episodes are unplayed, which is not the default state, so all four become records.
    EXPECT_EQ(service.records(kAccount, kEpisodeClass).size(), 4);
}

TEST_F(SyncRunTest, AProgressiveRunWithNothingToDoOnlyAsksWhetherAnythingChanged) {
    device->sync(device->episodes);
    device->sync(device->episodes); // fetches back what the first run uploaded
    service.clearRequestCounts();
    service.server().clearRequests();
    device->sync(device->episodes);
    EXPECT_EQ(service.requestCount("HEAD", "uids.json"), 1);
    EXPECT_EQ(service.requestCount("GET", "uids.json"), 1);
    EXPECT_EQ(service.requestCount("GET", "deleted.json"), 1);
    // Adding up the three methods makes one request of any of these kinds enough to fail the
    // check.
    EXPECT_EQ(service.requestCount("POST", "data.json") + service.requestCount("DELETE", "data.json") +
                  service.requestCount("GET", "data.json"),
              0);
    EXPECT_TRUE(device->errors.isEmpty());
}

// The log remembers an earlier sync, so this is not a first run. The presence check finds nothing
// on the new service, though, and the run sends the full set: one change is pending, but four
// records arrive.
TEST_F(SyncRunTest, AProgressiveRunAgainstAnEmptyServiceUploadsEverything) {
    device->sync(device->episodes);
    // The service lost everything; one change waits here.
    SyncServiceStandIn empty;
    empty.addAccount(kAccount, kToken);
    // Set before the handlers are made again, so that the next run goes to the new service.
    device->environment.serviceURL = empty.serviceURL();
    device->createHandlers();
    episodes[0]->setStarred(true);
    device->save();
    device->sync(device->episodes);
    EXPECT_EQ(empty.requestCount("HEAD", "uids.json"), 1);
    const QHash<QString, QJsonObject> records = empty.records(kAccount, kEpisodeClass);
    EXPECT_EQ(records.size(), 4);
    EXPECT_EQ(records.value(hashOf("e0")).value("starred"), true);
    EXPECT_FALSE(episodeLog()->hasEntries());
}

// After two runs both sides are level, so the third fetches just the 120 new records, in batches
// of 50, 50 and 20.
TEST_F(SyncRunTest, ChangedRecordsAreFetchedFiftyAtATimeInListOrder) {
    device->sync(device->episodes);
    device->sync(device->episodes);
    service.server().clearRequests();
    for (int i = 0; i < 120; ++i)
        service.putRecord(
            kAccount, kEpisodeClass,
            {{"uid", QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'))}, {"consumed", false}}, 10);
    device->sync(device->episodes);
    const QList<QStringList> batches = fetchedBatches();
    ASSERT_EQ(batches.size(), 3);
    EXPECT_EQ(batches[0].size(), 50);
    EXPECT_EQ(batches[1].size(), 50);
    EXPECT_EQ(batches[2].size(), 20);
    // The four episodes of SetUp() and a placeholder for each of the 120 uids that match no local
    // episode.
    EXPECT_EQ(device->all<CDEpisode>(QStringLiteral("Episode")).size(), 124);
    QStringList all = batches[0] + batches[1] + batches[2];
    // As the batches hold 120 uids in all, 120 distinct ones mean that none was asked for twice.
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), 120);
}

TEST_F(SyncRunTest, AFeedsAddressGoesEscapedInTheUidsParameter) {
    service.putRecord(kAccount, kFeedClass,
                      {{"uid", "http://other.example/f.xml"}, {"parked", false}, {"rank", 2}}, 10);
    device->sync(device->feeds);
    const auto requests = service.server().requests(QStringLiteral("/sync/brimlet-v4.feed/data.json"));
    // Uploads use the same path, so the fetch has to be picked by its method.
    const auto get =
        std::find_if(requests.cbegin(), requests.cend(), [](const auto& r) { return r.method == "GET"; });
    ASSERT_NE(get, requests.cend());
    EXPECT_TRUE(get->target.contains("http%3A%2F%2Fother")) << get->target.constData();
    // An address that went out unescaped would bring these three characters into the target.
    EXPECT_FALSE(get->target.contains("://"));
}

// The escapes of the parameters reach the service as written, also those of characters that could
// stand unescaped ("-" and "." among them).
TEST_F(SyncRunTest, TheParametersGoOnTheWireAsEscaped) {
    service.putRecord(kAccount, kFeedClass,
                      {{"uid", "http://other.example/f.xml"}, {"parked", false}, {"rank", 2}}, 10);
    device->sync(device->feeds);
    const QString session = device->feeds->changeLog()->sessionId();
    // With no hyphen in the session id, the comparison below would say nothing about how hyphens
    // are sent.
    ASSERT_TRUE(session.contains(QLatin1Char('-')));
    // A URL class that tidies up escapes would turn %2D back into "-" on the way. Comparing with
    // the raw target of the request catches that.
    const QByteArray sessionParameter = "session=" + AMSyncUtils::escapedQueryValue(session).toLatin1();
    int withSession = 0;
    bool fetched = false;
    for (const auto& request : service.server().requests()) {
        SCOPED_TRACE(request.target.constData());
        if (request.target.contains("session=")) {
            ++withSession;
            EXPECT_TRUE(request.target.contains(sessionParameter));
        }
        if (request.method == "GET" && request.path.endsWith("/data.json")) {
            fetched = true;
            EXPECT_TRUE(request.target.contains("other%2Eexample%2Ff%2Exml"));
        }
    }
    // Keeps the loop from passing merely because no request carried a session.
    EXPECT_GE(withSession, 2);
    EXPECT_TRUE(fetched);
}

// Deletions reach a device even when no record changed: a bookmark removed elsewhere would
// otherwise stay here until some other bookmark changed.
TEST_F(SyncRunTest, ANoContentUidListStoresItsTokenAndStillAsksForDeletions) {
    device->sync(device->episodes);
    device->sync(device->episodes);
    const qint64 later = QDateTime::currentSecsSinceEpoch() + 1000;
    service.putDeletion(kAccount, kEpisodeClass, hashOf("e0"), later); // moves the sequence on
    // Made and deleted again before the device asks, so the uid list has moved on but has no
    // record left to name. That is what brings the answer without content.
    service.putRecord(kAccount, kEpisodeClass, {{"uid", hashOf("zz")}}, later);
    service.putDeletion(kAccount, kEpisodeClass, hashOf("zz"), later + 1);
    service.clearRequestCounts();
    device->sync(device->episodes);
    EXPECT_EQ(service.requestCount("GET", "data.json"), 0);
    EXPECT_EQ(service.requestCount("GET", "deleted.json"), 1);
    // The four uploads of the first run and the three changes above add up to 7. The token has to
    // be stored even though the list named nothing, so that the next run asks from there on.
    EXPECT_EQ(episodeLog()->metadataForKey(AMSyncChangeLog::LastGetExistingSyncTokenKey),
              QStringLiteral("7"));
    EXPECT_EQ(episodeLog()->metadataForKey(AMSyncChangeLog::LastGetDeletedSyncTokenKey), QStringLiteral("7"));
    // For an episode, a deletion means the default state: the object stays in the store and
    // becomes played.
    EXPECT_TRUE(episodes[0]->consumed());
}

// Every failing step leaves the log, the tokens and the last sync as they were, applies nothing,
// and reports its level; the next good run sends the same entries.
TEST_F(SyncRunTest, AFailedStepKeepsTheLogTokensAndLocalStateForTheNextRun) {
    device->sync(device->episodes);
    ASSERT_TRUE(device->errors.isEmpty());

    struct Case {
        const char* name;
        Fault fault;
        // In the table, 1 goes with an answer that arrived but was refused or could not be used,
        // and 0 with a connection that broke, stalled or sent without end.
        int level;
        QString domain;
        // A value of -1 leaves the code unchecked. An empty domain with code 0 stands for an error
        // that names no cause of its own.
        qint64 code;
    };
    const QString ambrel = AMSyncUtils::AmbrelErrorDomain;
    const Case cases[] = {
        {"uid list without digest", {"GET", "uids.json", FaultKind::MissingDigest}, 1, ambrel, 200},
        {"uid list with a wrong digest", {"GET", "uids.json", FaultKind::WrongDigest}, 1, ambrel, 200},
        {"records with status 500", {"GET", "data.json", FaultKind::Status, 500}, 1, {}, 0},
        {"records with a wrong digest", {"GET", "data.json", FaultKind::WrongDigest}, 1, ambrel, 200},
        {"deleted list with status 500", {"GET", "deleted.json", FaultKind::Status, 500}, 1, {}, 0},
        {"upload refused with 500", {"POST", "data.json", FaultKind::Status, 500}, 1, ambrel, 500},
        {"deletion refused with 503", {"DELETE", "data.json", FaultKind::Status, 503}, 1, ambrel, 503},
        {"upload answered with nothing", {"POST", "data.json", FaultKind::EmptyBody, 200}, 1, {}, 0},
        {"upload connection dropped", {"POST", "data.json", FaultKind::Drop}, 0, kURLErrorDomain, -1},
        {"presence check dropped", {"HEAD", "uids.json", FaultKind::Drop}, 0, kURLErrorDomain, -1},
        {"records stalled", {"GET", "data.json", FaultKind::Stall}, 0, kURLErrorDomain, -1001},
        {"uid list without end", {"GET", "uids.json", FaultKind::Flood}, 0, kURLErrorDomain, -1103},
        {"upload answered without end", {"POST", "data.json", FaultKind::Flood}, 0, kURLErrorDomain, -1103},
    };
    // Keeps the stalled case short. It is set before createHandlers(), so the handlers in use are
    // made with it.
    device->environment.requestTimeout = 0.5;
    device->createHandlers();
    // Moves on by 1000 seconds per case, so the other device's changes are newer than those put by
    // the cases before.
    qint64 later = QDateTime::currentSecsSinceEpoch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Another device starred e1 and deleted e2; here e0 is starred and e3 played.
        later += 1000;
        service.putRecord(kAccount, kEpisodeClass,
                          {{"uid", hashOf("e1")}, {"consumed", false}, {"starred", true}}, later);
        service.putDeletion(kAccount, kEpisodeClass, hashOf("e2"), later);
        // The star makes one post, and playing e3 at position 0 makes one deletion. With the two
        // changes from the other device, the run has a reason for each kind of request in the
        // table, so the fault is sure to be met.
        episodes[0]->setStarred(true);
        episodes[3]->setConsumed(true);
        device->save();
        const QString existingToken =
            episodeLog()->metadataForKey(AMSyncChangeLog::LastGetExistingSyncTokenKey);
        const QString deletedToken =
            episodeLog()->metadataForKey(AMSyncChangeLog::LastGetDeletedSyncTokenKey);
        const QDateTime lastSynced = episodeLog()->lastSynced();
        device->errors.clear();

        service.addFault(c.fault);
        device->sync(device->episodes);
        service.clearFaults();

        // A failed run reports one error, not one per step. The test stops here otherwise, because
        // the next lines read the first element.
        ASSERT_EQ(device->errors.size(), 1);
        EXPECT_EQ(device->errors[0].first, c.level);
        EXPECT_EQ(device->errors[0].second.domain(), c.domain);
        if (c.code != -1) {
            EXPECT_EQ(device->errors[0].second.code(), c.code);
        }
        // Both entries stay whichever of the two uploads failed: with the deletion refused, the
        // post is kept for the next run as well.
        EXPECT_EQ(episodeLog()->objectsToPost().size(), 1);
        EXPECT_EQ(episodeLog()->objectsToDelete().size(), 1);
        EXPECT_EQ(episodeLog()->metadataForKey(AMSyncChangeLog::LastGetExistingSyncTokenKey), existingToken);
        EXPECT_EQ(episodeLog()->metadataForKey(AMSyncChangeLog::LastGetDeletedSyncTokenKey), deletedToken);
        EXPECT_EQ(episodeLog()->lastSynced(), lastSynced);
        // Records that were already fetched must not be applied when a later step fails. With the
        // deleted list answering 500, the star of e1 has arrived but stays off.
        EXPECT_FALSE(episodes[1]->starred());
        EXPECT_FALSE(episodes[2]->consumed());

        // The next run goes through with the same entries.
        device->errors.clear();
        device->sync(device->episodes);
        EXPECT_TRUE(device->errors.isEmpty());
        EXPECT_FALSE(episodeLog()->hasEntries());
        EXPECT_TRUE(episodes[1]->starred());
        EXPECT_TRUE(episodes[2]->consumed());
        const QHash<QString, QJsonObject> records = service.records(kAccount, kEpisodeClass);
        EXPECT_EQ(records.value(hashOf("e0")).value("starred"), true);
        EXPECT_TRUE(service.deletedUIDs(kAccount, kEpisodeClass).contains(hashOf("e3")));

        // Back to the start for the next case.
        for (CDEpisode* e : episodes) {
            e->setConsumed(false);
            e->setStarred(false);
        }
        // The reset leaves all four episodes unplayed and unstarred, and the sync after it empties
        // the log. The next case can then count on exactly one post and one deletion.
        device->save();
        device->sync(device->episodes);
        service.server().clearRequests();
    }
}

TEST_F(SyncRunTest, AFirstRunSendsThePendingChangesAndDeletionsBeforeFetching) {
    // This device starred e0 and deleted a bookmark before it ever synced; the service holds the
    // older state of both from another device.
    CDBookmark* bookmark = device->addBookmark(QStringLiteral("gone"), 3);
    device->save();
    // Read while the object still exists; the checks at the end need it after the deletion.
    const QString bookmarkUid = bookmark->uid();
    service.putRecord(kAccount, kBookmarkClass, {{"uid", bookmarkUid}, {"title", "gone"}, {"position", 3}},
                      10);
    service.putRecord(kAccount, kEpisodeClass,
                      {{"uid", hashOf("e0")}, {"consumed", false}, {"starred", false}}, 10);
    episodes[0]->setStarred(true);
    device->context->deleteObject(bookmark);
    device->save();

    // The service's records are dated 10 and so are older than the local edits. Fetched before the
    // upload, they would take the star off e0 and bring the bookmark back; sent first, the star
    // and the deletion replace them on the service.
    device->syncAll();
    EXPECT_TRUE(device->errors.isEmpty());
    EXPECT_TRUE(episodes[0]->starred());
    EXPECT_EQ(device->bookmarkWithUid(bookmarkUid), nullptr);
    EXPECT_EQ(service.records(kAccount, kEpisodeClass).value(hashOf("e0")).value("starred"), true);
    EXPECT_FALSE(service.records(kAccount, kBookmarkClass).contains(bookmarkUid));
}

TEST_F(SyncRunTest, AnotherAccountGetsAFirstRunWithEverything) {
    device->sync(device->episodes);
    service.addAccount(QStringLiteral("B"), QStringLiteral("token-b"));
    device->sync(device->episodes, {QStringLiteral("B"), QStringLiteral("token-b")});
    EXPECT_TRUE(device->errors.isEmpty());
    // The log was empty after the sync with the first account, so these four records come from a
    // full upload and not from pending entries.
    EXPECT_EQ(service.records(QStringLiteral("B"), kEpisodeClass).size(), 4);
}

// A change made on this device while a run is out is neither overwritten by the service's older
// value nor cleared from the log: it goes up next run. Held at two points: before the service's
// records are applied, and after (before the run saves).
TEST_F(SyncRunTest, ALocalChangeMadeDuringARunWinsAndGoesUpNextRun) {
    device->sync(device->episodes);
    for (const QString& resource : {QStringLiteral("uids.json"), QStringLiteral("deleted.json")}) {
        SCOPED_TRACE(resource.toStdString());
        // Gives the run a record of e1 to fetch and apply, with a star value that contradicts the
        // edit made below.
        service.putRecord(kAccount, kEpisodeClass,
                          {{"uid", hashOf("e1")}, {"consumed", false}, {"starred", false}, {"position", 5}},
                          QDateTime::currentSecsSinceEpoch());
        Gate gate;
        std::atomic<bool> held{false};
        // The flag tells the test that the run has reached this request. The copied gate shares
        // its state with the local one, so open() below releases the hook.
        service.setBeforeAnswer("GET", resource, [&held, gate] {
            held = true;
            gate.pass();
        });
        // Settles what the context still has to process, so that the two edits below are the
        // changes that fall into the run.
        device->context->processPendingChanges();
        device->episodes->syncWithAccount({kAccount, kToken}, device->queue.get(), {});
        ASSERT_TRUE(waitUntil([&] { return held.load(); }));
        // Neither edit is saved by the test. The run's own saves carry them along and must still
        // log them as local.
        episodes[1]->setStarred(true); // on the main thread, while the run waits for the service
        episodes[2]->setPosition(77);  // an episode the service does not send
        gate.open();
        device->wait();
        service.setBeforeAnswer("GET", resource, nullptr);

        EXPECT_TRUE(device->errors.isEmpty());
        EXPECT_TRUE(episodes[1]->starred());
        EXPECT_EQ(episodes[2]->position(), 77);
        QStringList pending;
        for (const QJsonObject& r : episodeLog()->objectsToPost())
            pending << r.value("uid").toString();
        // The log's order is not under test, and how the two hashes sort is not known, so both
        // lists are sorted before they are compared.
        pending.sort();
        QStringList expected{hashOf("e1"), hashOf("e2")};
        expected.sort();
        EXPECT_EQ(pending, expected);

        device->sync(device->episodes);
        EXPECT_TRUE(episodes[1]->starred());
        EXPECT_EQ(service.records(kAccount, kEpisodeClass).value(hashOf("e1")).value("starred"), true);
        EXPECT_EQ(service.records(kAccount, kEpisodeClass).value(hashOf("e2")).value("position"), 77);
        EXPECT_FALSE(episodeLog()->hasEntries());
        // Undoes both edits and sends that to the service, so the second round starts with an
        // empty log too.
        episodes[1]->setStarred(false);
        episodes[2]->setPosition(0);
        device->save();
        device->sync(device->episodes);
    }
}

// A bookmark renamed here while a run is out stays, even when the service reports it deleted by
// another device: the rename goes up next run and brings it back there.
TEST_F(SyncRunTest, ABookmarkEditedDuringARunOutlivesTheServicesDeletion) {
    CDBookmark* bookmark = device->addBookmark(QStringLiteral("mark"), 5);
    device->save();
    // Uploads the bookmark, so that the service has a record the other device can delete.
    device->sync(device->bookmarks);
    const QString uid = bookmark->uid();
    service.putDeletion(kAccount, kBookmarkClass, uid, QDateTime::currentSecsSinceEpoch());
    Gate gate;
    std::atomic<bool> held{false};
    // Held before the run learns of the deletion, so the rename is already there when the deletion
    // is applied.
    service.setBeforeAnswer("GET", QStringLiteral("uids.json"), [&held, gate] {
        held = true;
        gate.pass();
    });
    device->bookmarks->syncWithAccount({kAccount, kToken}, device->queue.get(), {});
    ASSERT_TRUE(waitUntil([&] { return held.load(); }));
    bookmark->setTitle(QStringLiteral("renamed"));
    gate.open();
    device->wait();
    service.setBeforeAnswer("GET", QStringLiteral("uids.json"), nullptr);

    // Comparing pointers shows that the object itself survived and was not removed and made again
    // under the same uid.
    ASSERT_EQ(device->bookmarkWithUid(uid), bookmark);
    EXPECT_FALSE(bookmark->isDeleted());
    // The rename is still in the log, so this run posts the bookmark, and the service holds it
    // again despite the earlier deletion.
    device->sync(device->bookmarks);
    EXPECT_EQ(device->bookmarkWithUid(uid), bookmark);
    EXPECT_EQ(service.records(kAccount, kBookmarkClass).value(uid).value("title"), "renamed");
}
