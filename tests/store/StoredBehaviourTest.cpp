/*
 * Checks what episodes, feeds and media work out from their stored values: cleaned titles and show
 * notes, the preferred medium, cached counts, passwords and the orders of a feed's episodes. Most
 * tests insert objects straight into the context, set a few values and read the derived ones back,
 * often from a table of cases. Several results are kept between calls, so the order of writes and
 * reads inside a test matters. The count test also saves and relaunches, to see the values come
 * back from the store.
 */
#include "LibraryFixture.h"

#include "CDMedium.h"

#include <QSignalSpy>

namespace {

// A null feed leaves the episode without one. The feed is set last, when date and consumed state
// are already in place.
CDEpisode* newEpisode(ManagedObjectContext* context, CDFeed* feed, const QDateTime& date,
                      bool consumed = false) {
    auto* e = context->insert<CDEpisode>(QStringLiteral("Episode"));
    e->setPubDate(date);
    e->setConsumed(consumed);
    if (feed)
        e->setFeed(feed);
    return e;
}

} // namespace

TEST_F(LibraryTest, CleanTitles) {
    auto* e = context()->insert<CDEpisode>(QStringLiteral("Episode"));
    const struct {
        const char* title;
        const char* feedTitle; // null: no feed title
        const char* clean;
    } cases[] = {
        {"Tech Talk - Episode 12: Robots", "Tech Talk", "12: Robots"},
        {"Tech Talk #3", "Tech Talk", "Tech Talk #3"},
        {" - Tech Talk #3 - ", "Tech Talk", "Tech Talk #3"},
        {"  Untouched: ", nullptr, "  Untouched: "},
        {"TECH TALK ep. 7 \u2014 Things", "Tech Talk", "7 \u2014 Things"},
        {"Episode 4", "Other", "4"},
    };
    for (const auto& c : cases) {
        // One title contains a dash outside ASCII, so the literals are read as UTF-8.
        e->setTitle(QString::fromUtf8(c.title));
        // Without a feed title the string is null and the title comes back unchanged, down to its
        // outer spaces and colon.
        const QString feedTitle = c.feedTitle ? QString::fromUtf8(c.feedTitle) : QString();
        EXPECT_EQ(e->cleanTitleUsingFeedTitle(feedTitle), QString::fromUtf8(c.clean)) << c.title;
    }
}

TEST_F(LibraryTest, CleanedShowNotesAndTheirLinks) {
    auto* e = context()->insert<CDEpisode>(QStringLiteral("Episode"));
    // Null means there are no notes at all. Notes that clean down to nothing give an empty string
    // that is not null; since QString compares the two as equal, isNull() is checked separately
    // below.
    EXPECT_TRUE(e->cleanedShowNotes().isNull());
    EXPECT_TRUE(e->showLinks().isEmpty());
    e->setSummary(QStringLiteral("<p><br />\n</p><IFRAME src=\"x\">\nplayer</iframe>"));
    EXPECT_EQ(e->cleanedShowNotes(), QString());
    EXPECT_FALSE(e->cleanedShowNotes().isNull());
    e->setFulltext(QStringLiteral(""));
    EXPECT_EQ(e->cleanedShowNotes(), QString()); // the empty fulltext, not the summary

    // One sample for many rules: style and class attributes go but the spaces around them stay,
    // hence "<p  >". The contributors list keeps its class, while the script with its content and
    // the one pixel wide image disappear.
    e->setFulltext(
        QStringLiteral("<p style=\"color:red\" class=\"big\">Hi</p><ul class=\"podlove-contributors\"></ul>"
                       "<script>alert(1)</script><img width=\"1\" src=\"https://t.example/p.gif\">"
                       "<a href=\"https://one.example/\">First &amp; best</a> <a "
                       "href=\"https://two.example/\">First &amp; best</a>"
                       "<a href=\"https://empty.example/\"></a><a class=\"x\" "
                       "href=\"https://three.example/?a=1&amp;b=2\">Third</a>"));
    EXPECT_EQ(e->cleanedShowNotes(), QStringLiteral("<p  >Hi</p><ul class=\"podlove-contributors\"></ul>"
                                                    "<a href=\"https://one.example/\">First &amp; best</a> "
                                                    "<a href=\"https://two.example/\">First &amp; best</a>"
                                                    "<a href=\"https://empty.example/\"></a><a  "
                                                    "href=\"https://three.example/?a=1&amp;b=2\">Third</a>"));
    const QList<QVariantMap> links = e->showLinks();
    // Four anchors give two links. The second repeats the title "First & best" and is dropped, the
    // third has no text, and the last one counts.
    ASSERT_EQ(links.size(), 2);
    EXPECT_EQ(links[0].value(QStringLiteral("link")).toString(), QStringLiteral("https://one.example/"));
    EXPECT_EQ(links[0].value(QStringLiteral("title")).toString(), QStringLiteral("First & best"));
    // The title is decoded but the address is not: its "&amp;" stays as written in the notes.
    EXPECT_EQ(links[1].value(QStringLiteral("link")).toString(),
              QStringLiteral("https://three.example/?a=1&amp;b=2"));
    // The earlier empty answer, given before there were notes, did not stick, but this filled one
    // does: new text no longer changes the links of this object.
    e->setFulltext(QStringLiteral("<a href=\"https://later.example/\">Later</a>"));
    EXPECT_EQ(e->showLinks().size(), 2); // kept with the object
}

TEST_F(LibraryTest, ThePreferredMediumIsChosenTheSameWayEveryTime) {
    struct M {
        const char* type;
        qint64 size;
    };
    const struct {
        QList<M> media;
        int chosen; // -1: none
    } cases[] = {
        {{{"audio/mpeg", 10000000}, {"audio/x-m4a", 20000000}}, 1},
        {{{"audio/mpeg", 0}, {"audio/x-m4a", 0}}, 0},
        {{{"text/html", 5}, {"audio/mpeg", 0}, {"audio/x-m4a", 0}}, 1},
        {{{"audio/x-m4a", 7}, {"video/mp4", 7}}, 0},
        {{{"image/jpeg", 100}}, -1},
        {{{"application/octet-stream", 100}}, 0},
        {{}, -1},
    };
    for (const auto& c : cases) {
        auto* e = context()->insert<CDEpisode>(QStringLiteral("Episode"));
        QList<CDMedium*> media;
        for (const M& m : c.media) {
            // Inserted in the order of the table, so the index in "chosen" is also the order of
            // storing.
            auto* medium = context()->insert<CDMedium>(QStringLiteral("Medium"));
            medium->setMimeType(QString::fromLatin1(m.type));
            medium->setByteSize(m.size);
            media << medium;
        }
        // Added in reverse: the order of adding does not decide, the order of storing does.
        for (qsizetype i = media.size() - 1; i >= 0; --i)
            e->addMedium(media[i]);
        EXPECT_EQ(e->preferedMedium(), c.chosen < 0 ? nullptr : media[c.chosen]) << c.media.size();
    }
}

TEST_F(LibraryTest, CountsAreCachedUntilInvalidatedAndAnEpisodeThatMovesInvalidatesBothFeeds) {
    auto* a = context()->insert<CDFeed>(QStringLiteral("Feed"));
    auto* b = context()->insert<CDFeed>(QStringLiteral("Feed"));
    // Reading the count now lets it be cached as 0; the additions below must invalidate it for the
    // expected 2 to appear.
    EXPECT_EQ(a->episodesCount(), 0); // a new feed starts with nothing to count
    CDEpisode* e1 = newEpisode(context(), a, day(1));
    newEpisode(context(), a, day(2), true);
    newEpisode(context(), b, day(3));
    EXPECT_EQ(a->episodesCount(), 2);
    EXPECT_EQ(a->unplayedCount(), 1);
    e1->setConsumed(true);
    EXPECT_EQ(a->unplayedCount(), 0);

    // Observers of the counts also hear of changes of the feed's episodes.
    QSignalSpy values(context(), &ManagedObjectContext::objectValueChanged);
    // The episode is consumed by now. Feed a keeps its day 2 episode, and b has two of which only
    // the day 3 one is unplayed.
    e1->setFeed(b);
    bool told = false;
    for (const QList<QVariant>& v : values)
        told |= v[0].value<ManagedObject*>() == a && v[1].toString() == QLatin1String("unplayedCount");
    EXPECT_TRUE(told);
    EXPECT_EQ(a->episodesCount(), 1);
    EXPECT_EQ(b->episodesCount(), 2);
    EXPECT_EQ(b->unplayedCount(), 1);

    // A count that is set by hand is returned as it is, although the feed holds one episode.
    a->setEpisodesCount(7);
    EXPECT_EQ(a->episodesCount(), 7);
    manager()->saveAndSync(false);
    // Taken before the relaunch, because the string is what finds the feed again afterwards.
    const QString uri = b->objectID().uriString();
    relaunch();
    CDFeed* fetched = objectAt<CDFeed>(uri);
    EXPECT_EQ(fetched->episodesCount(), 2);
    EXPECT_EQ(fetched->unplayedCount(), 1);
}

TEST_F(LibraryTest, APasswordFollowsTheSourceURLOnlyOnTheSameHost) {
    auto* feed = context()->insert<CDFeed>(QStringLiteral("Feed"));
    feed->setSourceURL(Url(QStringLiteral("http://private.example/feed")));
    feed->setPassword(QStringLiteral("ignored")); // no user name: nothing to store it under
    EXPECT_TRUE(secrets->passwords.isEmpty());
    feed->setUsername(QStringLiteral("me"));
    // The password given without a user name was dropped, not held back until a name arrived.
    EXPECT_TRUE(feed->password().isNull());
    feed->setPassword(QStringLiteral("secret"));
    EXPECT_EQ(feed->password(), QStringLiteral("secret"));
    // Passwords are kept under the pair of user name and source URL, so a changed URL needs an
    // entry of its own.
    EXPECT_EQ(secrets->passwords.value(
                  qMakePair(QStringLiteral("me"), QStringLiteral("http://private.example/feed"))),
              QStringLiteral("secret"));

    // Scheme, path and letter case differ, but the host is the same, so the password follows.
    feed->setSourceURL(Url(QStringLiteral("https://PRIVATE.example/feed.xml")));
    EXPECT_EQ(feed->password(), QStringLiteral("secret"));
    feed->setSourceURL(Url(QStringLiteral("https://elsewhere.example/feed.xml")));
    EXPECT_TRUE(feed->password().isNull()); // the next challenge asks again
    // Both entries belong to private.example: the move there added one and kept the old one, and
    // the other host got none.
    EXPECT_EQ(secrets->passwords.size(), 2);

    feed->setSourceURL(Url(QStringLiteral("https://private.example/feed.xml")));
    feed->setPassword(QString());
    EXPECT_TRUE(feed->password().isNull());

    secrets->failure = Error(kBrimletErrorDomain, 1, QStringLiteral("locked"));
    EXPECT_TRUE(feed->password().isNull());
}

TEST_F(LibraryTest, TitlesOrdersAndThePodcastSchemeURL) {
    auto* feed = context()->insert<CDFeed>(QStringLiteral("Feed"));
    feed->setTitle(QStringLiteral("Show"));
    EXPECT_EQ(feed->displayTitle(), QStringLiteral("Show"));
    feed->setDisplayTitle(QStringLiteral("Mine"));
    EXPECT_EQ(feed->displayTitle(), QStringLiteral("Mine"));

    EXPECT_TRUE(feed->sourceURLAsPcastURL().isEmpty());
    // Only the scheme is replaced, from feed as well as from https; host, path and query are kept.
    feed->setSourceURL(Url(QStringLiteral("feed://host.example/rss?a=b")));
    EXPECT_EQ(feed->sourceURLAsPcastURL().absoluteString(), QStringLiteral("podcast://host.example/rss?a=b"));
    feed->setSourceURL(Url(QStringLiteral("https://host.example/rss")));
    EXPECT_EQ(feed->sourceURLAsPcastURL().absoluteString(), QStringLiteral("podcast://host.example/rss"));

    CDEpisode* older = newEpisode(context(), feed, day(1));
    CDEpisode* played = newEpisode(context(), feed, day(2), true);
    CDEpisode* newer = newEpisode(context(), feed, day(3));
    // The archived episode is missing from the sorted lists below, but as the newest it still
    // decides lastPubDate().
    newEpisode(context(), feed, day(4))->setArchived(true);
    newer->setLastPlayed(day(9));
    older->setLastPlayed(day(8));
    EXPECT_EQ(feed->sortedEpisodes(), (QList<CDEpisode*>{newer, played, older}));
    EXPECT_EQ(feed->unplayedEpisodes(), (QList<CDEpisode*>{newer, older}));
    // This feed setting turns round the sorted and the unplayed episodes. The chronological list
    // ignores it and stays newest first.
    feed->setString(QStringLiteral("OlderFirst"), QStringLiteral("FeedSortOrder"));
    EXPECT_EQ(feed->sortedEpisodes(), (QList<CDEpisode*>{older, played, newer}));
    EXPECT_EQ(feed->unplayedEpisodes(), (QList<CDEpisode*>{older, newer}));
    EXPECT_EQ(feed->chronologicallySortedEpisodes(), (QList<CDEpisode*>{newer, played, older}));
    EXPECT_EQ(feed->lastPubDate(), day(4));
    EXPECT_EQ(feed->lastPlayed(), day(9));
    // Read by key instead of through the getter, the count has to agree: two of the three episodes
    // that are not archived are unplayed.
    EXPECT_EQ(feed->value(QStringLiteral("unplayedCount")).toLongLong(), 2);

    downloads->cached = {older, newer};
    EXPECT_EQ(feed->downloadedCount(), 2);
}
