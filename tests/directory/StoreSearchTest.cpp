/*
 * Runs STITunesStore against the fixture's HTTP server and checks the search URL it builds, the
 * results or error it hands its delegate, and the affiliate links it makes. Canned answers are set
 * under the path /search, and a Recorder passed to the search keeps what comes back. The store
 * locale feeds both halves: it sets the country in the query and picks the affiliate form. Answers
 * arrive later, so tests that send a request wait on the recorder's counters before they look at
 * it.
 */
#include "DirectoryFixture.h"

#include "STITunesStore.h"

using Response = LoopbackHttpServer::Response;

namespace {

// Counts calls as well as keeping the last values, so a test can wait until found + failed leaves
// zero and then tell which of the two callbacks ran, and how often.
class Recorder : public STITunesStoreDelegate {
public:
    void itunesStoreDidFindSearchResults(STITunesStore*, const QList<QVariantMap>& r, bool parsed) override {
        results = r;
        ok = parsed;
        ++found;
    }
    void itunesStoreDidEndWithError(STITunesStore*, const Error& e) override {
        error = e;
        ++failed;
    }
    QList<QVariantMap> results;
    bool ok = false;
    int found = 0;
    int failed = 0;
    Error error;
};

} // namespace

TEST_F(DirectoryTest, StoreSearchRequestForm) {
    STITunesStore store;
    store.setStoreLocale(QLocale(QLocale::German, QLocale::Germany));
    store.setMedia(QStringLiteral("podcast"));
    store.setEntity(QStringLiteral("podcast"));
    store.setAttribute(QStringLiteral("titleTerm"));
    const QString base = server.urlString(QStringLiteral("/search"));
    EXPECT_EQ(store.urlStringForSearchString(QStringLiteral("abc")),
              base + QStringLiteral("?media=podcast&entity=podcast&attribute=titleTerm&country=DE&term=abc"));
    // The term is percent-encoded as UTF-8: ü becomes the two bytes %C3%BC, and the space becomes
    // %20, not a plus sign.
    EXPECT_EQ(store.urlStringForSearchString(QStringLiteral("grüne tage")),
              base +
                  QStringLiteral(
                      "?media=podcast&entity=podcast&attribute=titleTerm&country=DE&term=gr%C3%BCne%20tage"));
    // A refused term gives an empty string in place of a URL.
    EXPECT_TRUE(store.urlStringForSearchString(QStringLiteral("ab")).isEmpty());
    // One typed character passes here although the two of "ab" do not, so the length rule is not a
    // plain count of typed characters. The encoded form %26 is three long, like "abc". Left
    // unencoded, the & would end the term parameter.
    EXPECT_TRUE(store.urlStringForSearchString(QStringLiteral("&")).endsWith(QStringLiteral("term=%26")));
    // The C locale names no country, so the parameter is left out altogether, not sent empty.
    store.setStoreLocale(QLocale::c());
    EXPECT_FALSE(store.urlStringForSearchString(QStringLiteral("abc")).contains(QStringLiteral("country")));

    // A refused term is reported before the start returns, without a request.
    Recorder recorder;
    store.startStoreSearchForSearchString(QStringLiteral("ab"), &recorder);
    EXPECT_EQ(recorder.failed, 1);
    EXPECT_EQ(recorder.error.domain(), QStringLiteral("ITunesStoreErrorDomain"));
    EXPECT_EQ(recorder.error.localizedDescription(), QStringLiteral("Search term is too short."));
    // Building URLs sends nothing either, so the server's list must be empty for the whole test.
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(DirectoryTest, StoreSearchMapsResults) {
    // The second entry has explicit nulls and lacks several keys, to show that a sparse entry
    // still yields a result of its own.
    server.setResponse(QStringLiteral("/search"), Response::ok(R"({"results":[
        {"trackId":1,"trackName":"One","trackViewUrl":"http://store.example/p/one","artistName":"Ann",
         "artworkUrl60":"http://img/a60.jpg","artworkUrl100":"http://img/dir.v2/cover.100x100-75.jpg","kind":"podcast"},
        {"trackName":"Two","trackViewUrl":null,"artworkUrl100":null,"currency":null}]})",
                                                               "application/json"));
    STITunesStore store;
    store.setStoreLocale(QLocale(QLocale::Japanese, QLocale::Japan));
    Recorder recorder;
    store.startStoreSearchForSearchString(QStringLiteral("abc"), &recorder);
    // Waiting for either callback lets a failed search end the wait at once; the next line then
    // reports it, without running into the timeout.
    ASSERT_TRUE(waitUntil([&] { return recorder.found + recorder.failed > 0; }));
    ASSERT_EQ(recorder.found, 1);
    EXPECT_TRUE(recorder.ok);
    // Must stop the test on a mismatch, because at(0) and at(1) below need both entries.
    ASSERT_EQ(recorder.results.size(), 2);
    const QVariantMap one = recorder.results.at(0);
    EXPECT_EQ(one.value(STITunesStore::kiTunesStoreTitle), QStringLiteral("One"));
    EXPECT_EQ(one.value(STITunesStore::kiTunesStoreTitleLink), QStringLiteral("http://store.example/p/one"));
    // Japan has no affiliate partner, so this link equals the plain one.
    EXPECT_EQ(one.value(STITunesStore::kiTunesStoreTitleAffiliateLink),
              QStringLiteral("http://store.example/p/one"));
    // Derived from artworkUrl100 by changing 100x100 to 170x170. The "-75.jpg" ending and the dot
    // in the directory name "dir.v2" must survive the change.
    EXPECT_EQ(one.value(STITunesStore::kiTunesStoreArtwork170),
              QStringLiteral("http://img/dir.v2/cover.170x170-75.jpg"));
    const QVariantMap two = recorder.results.at(1);
    // A null link or artwork leaves its key out, so callers can test with contains(). The null
    // currency below behaves differently: its key is present.
    EXPECT_FALSE(two.contains(STITunesStore::kiTunesStoreTitleLink));
    EXPECT_FALSE(two.contains(STITunesStore::kiTunesStoreTitleAffiliateLink));
    EXPECT_FALSE(two.contains(STITunesStore::kiTunesStoreArtwork170));
    EXPECT_TRUE(two.contains(STITunesStore::kiTunesStoreTrackPriceCurrency));
    EXPECT_FALSE(store.isSearching());

    // Answers that are not the expected object.
    bool ok = true;
    // The flag tells whether the data could be parsed, not whether anything was found: an empty
    // list and an object without "results" both leave it true, while HTML turns it false.
    EXPECT_TRUE(store.searchResultsForData(R"({"results":[]})", &ok).isEmpty());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(store.searchResultsForData(R"({"other":1})", &ok).isEmpty());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(store.searchResultsForData("<html>error</html>", &ok).isEmpty());
    EXPECT_FALSE(ok);
}

TEST_F(DirectoryTest, StoreSearchDropsOversizedAnswers) {
    // The body is 9 * 1024 * 1024 = 9,437,184 bytes, which is over what the store accepts.
    server.setResponse(QStringLiteral("/search"), Response::generated(9 * 1024 * 1024, "application/json"));
    STITunesStore store;
    Recorder recorder;
    store.startStoreSearchForSearchString(QStringLiteral("abc"), &recorder);
    ASSERT_TRUE(waitUntil([&] { return recorder.found + recorder.failed > 0; }));
    // An answer that is too large must end in exactly one error and no results callback.
    EXPECT_EQ(recorder.failed, 1);
    EXPECT_EQ(recorder.found, 0);
}

TEST_F(DirectoryTest, AffiliateLinksByStoreCountry) {
    STITunesStore store;
    const QString link = QStringLiteral("http://store.example/de/podcast/id12?mt=2");
    store.setStoreLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(store.affiliatePartnerType(), 1);
    // Partner type 1 encodes the link once, dots included (%2E). The partner id is joined on
    // before the encoding, so its & and = appear as %26 and %3D and stay part of the url
    // parameter.
    EXPECT_EQ(
        store.affiliateLinkForStoreLink(link),
        QStringLiteral("http://affiliate-one.brimlet.invalid/click?p=82342&a=5082736&url="
                       "http%3A%2F%2Fstore%2Eexample%2Fde%2Fpodcast%2Fid12%3Fmt%3D2%26partnerId%3D2003"));
    store.setStoreLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(store.affiliatePartnerType(), 2);
    // Partner type 2 encodes twice: a colon becomes %3A and then %253A, and the joining & becomes
    // %2526, which is split here across two literals. Dots stay as they are.
    EXPECT_EQ(store.affiliateLinkForStoreLink(link),
              QStringLiteral("http://affiliate-two.brimlet.invalid/fs-bin/stat?id=Qm3TzR8/"
                             "wYd&offerid=664435&type=3&subid=0&tmpid=9401&RD_PARM1="
                             "http%253A%252F%252Fstore.example%252Fde%252Fpodcast%252Fid12%253Fmt%253D2%"
                             "2526partnerId%253D30"));
    store.setStoreLocale(QLocale(QLocale::Japanese, QLocale::Japan));
    EXPECT_EQ(store.affiliatePartnerType(), 0);
    EXPECT_EQ(store.affiliateLinkForStoreLink(link), link);
    // A null link must come back null, which is stricter than empty.
    EXPECT_TRUE(store.affiliateLinkForStoreLink(QString()).isNull());
    store.setStoreLocale(QLocale::c());
    EXPECT_EQ(store.affiliatePartnerType(), 0);
}
