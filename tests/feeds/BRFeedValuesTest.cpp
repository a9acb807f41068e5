/*
 * Checks the feed's value objects without any transfer: episode identity, order, titles, show
 * notes, choice of medium and printed forms. An episode's identity is a digest of its feed's
 * source URL and its guid, so it has to be recomputed when either changes. Setting the URL on a
 * feed does this for the episodes it holds, and synthesizing a guid does it for that episode.
 * Episodes refer to their feed weakly, so whoever builds one must keep the feed alive.
 */
#include "BRCategory.h"
#include "BRChapter.h"
#include "BREpisode.h"
#include "BRFeed.h"
#include "BRParserString.h"
#include "HVString.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// The digest is computed last, since it needs both the feed and the guid. The episode is not added
// to the feed's own list: a test that wants the feed to reach it has to call setEpisodes as well.
BREpisodePtr episodeOf(const BRFeedPtr& feed, const QString& guid) {
    auto episode = BREpisode::episode();
    episode->setFeed(feed);
    episode->setGuid(guid);
    episode->updateObjectHash();
    return episode;
}

TEST(BRFeedValues, ObjectHashIsTheDigestOfUrlTextAndGuid) {
    auto feed = BRFeed::feed();
    feed->setSourceURL(Url(QStringLiteral("http://example.com/feed")));
    const auto a = episodeOf(feed, QStringLiteral("guid-1"));
    EXPECT_EQ(a->objectHash(), MD5Hash(QStringLiteral("http://example.com/feedguid-1")));
    EXPECT_EQ(a->objectHash().size(), 32);

    auto slashFeed = BRFeed::feed();
    slashFeed->setSourceURL(Url(QStringLiteral("http://example.com/feed/")));
    // A single trailing slash makes a different identity, so the same guid under the two addresses
    // counts as two episodes.
    EXPECT_NE(episodeOf(slashFeed, QStringLiteral("guid-1"))->objectHash(), a->objectHash());

    // The exact text is hashed, not a normalised form.
    auto upper = BRFeed::feed();
    upper->setSourceURL(Url(QStringLiteral("http://EXAMPLE.com/feed")));
    EXPECT_EQ(episodeOf(upper, QStringLiteral("g"))->objectHash(),
              MD5Hash(QStringLiteral("http://EXAMPLE.com/feedg")));

    // Missing parts are written as "(null)".
    EXPECT_EQ(BREpisode::objectHashFor(Url(), QString()), MD5Hash(QStringLiteral("(null)(null)")));
}

TEST(BRFeedValues, SettingTheSourceURLRecomputesIdentities) {
    auto feed = BRFeed::feed();
    feed->setSourceURL(Url(QStringLiteral("http://old.example.com/feed")));
    const auto episode = episodeOf(feed, QStringLiteral("g"));
    // Without this the feed would not know the episode, and the later change of address could not
    // reach its digest.
    feed->setEpisodes({episode});
    const QString before = episode->objectHash();
    // Setting the same address again must leave the identity as it was; only the different host
    // below changes it.
    feed->setSourceURL(Url(QStringLiteral("http://old.example.com/feed")));
    EXPECT_EQ(episode->objectHash(), before);
    feed->setSourceURL(Url(QStringLiteral("http://new.example.com/feed")));
    EXPECT_EQ(episode->objectHash(), MD5Hash(QStringLiteral("http://new.example.com/feedg")));
}

// The guid of a guid-less item is the same in every time zone, so moving does not duplicate it.
TEST(BRFeedValues, SynthesisedGuidUsesTitleAndUtcDate) {
    auto feed = BRFeed::feed();
    feed->setSourceURL(Url(QStringLiteral("http://example.com/feed")));
    auto episode = episodeOf(feed, QString());
    episode->setTitle(QStringLiteral("My Show Ep 1"));
    // 10:30 UTC is 12:30 in Berlin and 6:30 in New York on this day. A guid built from local time
    // would therefore differ between the rounds below.
    episode->setPubDate(QDateTime(QDate(2013, 5, 1), QTime(10, 30), Qt::UTC));
    for (const char* zone : {"Europe/Berlin", "America/New_York", "UTC"}) {
        SCOPED_TRACE(zone);
        qputenv("TZ", zone);
        // Makes the C library read TZ again; changing the variable alone need not affect a zone
        // that is already loaded.
        tzset();
        episode->synthesizeGuid();
        // Spaces become underscores, then "#" and the UTC date and time follow as digits:
        // 2013-05-01 10:30:00 gives 20130501103000. The digest is checked next, because it has to
        // follow the new guid without a separate update.
        EXPECT_EQ(episode->guid(), QStringLiteral("My_Show_Ep_1#20130501103000"));
        EXPECT_EQ(episode->objectHash(),
                  MD5Hash(QStringLiteral("http://example.com/feedMy_Show_Ep_1#20130501103000")));
    }
    // The variable belongs to the whole process, so it is removed before later tests run.
    qunsetenv("TZ");
    tzset();
}

TEST(BRFeedValues, EqualityAndNewestFirstOrder) {
    auto feed = BRFeed::feed();
    const auto a = episodeOf(feed, QStringLiteral("x"));
    const auto b = episodeOf(feed, QStringLiteral("x"));
    const auto noGuid = BREpisode::episode();
    EXPECT_TRUE(a->isEqual(*b));
    // Without a guid an episode has no identity to compare, so it is not even equal to itself.
    // Code that looks for an episode by equality will not find such a one.
    EXPECT_FALSE(noGuid->isEqual(*noGuid));
    EXPECT_FALSE(a->isEqual(*episodeOf(feed, QStringLiteral("X"))));
    EXPECT_TRUE(a->isEqualToEpisode(*b));

    QList<BREpisodePtr> list;
    // The months go in as 1, 3, 2 and must come out as 3, 2, 1: compare is negative when the left
    // episode is the newer one.
    for (int month : {1, 3, 2}) {
        auto e = BREpisode::episode();
        e->setPubDate(QDateTime(QDate(2013, month, 1), QTime(0, 0), Qt::UTC));
        list.append(e);
    }
    std::stable_sort(list.begin(), list.end(),
                     [](const BREpisodePtr& l, const BREpisodePtr& r) { return l->compare(*r) < 0; });
    EXPECT_EQ(list[0]->pubDate().date().month(), 3);
    EXPECT_EQ(list[1]->pubDate().date().month(), 2);
    EXPECT_EQ(list[2]->pubDate().date().month(), 1);
    // This episode has no date, and it then ranks level with a dated one instead of before or
    // after it.
    EXPECT_EQ(noGuid->compare(*list[0]), 0);
}

TEST(BRFeedValues, CleanTitle) {
    // In the first case the feed's title, the dash and the word "Episode" go, leaving "12: Pilot".
    // The fourth shows that case is ignored and a long dash counts as a separator, while the dash
    // inside the remaining title stays. "My Show #1" is kept whole, and an empty feed title
    // removes nothing.
    const struct {
        const char* title;
        const char* feedTitle;
        const char* expected;
    } cases[] = {
        {"My Show - Episode 12: Pilot", "My Show", "12: Pilot"},
        {"My Show #1", "My Show", "My Show #1"},
        {"-- Bonus --", "My Show", "Bonus"},
        {"my show \u2014 Ep. 4 \u2013 Title", "My Show", "4 \u2013 Title"},
        {"Anything", "", "Anything"},
    };
    for (const auto& c : cases) {
        auto episode = BREpisode::episode();
        episode->setTitle(QString::fromUtf8(c.title));
        EXPECT_EQ(episode->cleanTitleUsingFeedTitle(QString::fromUtf8(c.feedTitle)),
                  QString::fromUtf8(c.expected))
            << c.title;
    }
}

TEST(BRFeedValues, PreferredMedium) {
    // Order matters for documents: a PDF is chosen when it comes first, but nothing is when an
    // image precedes it. An audio/mpeg medium wins over an earlier audio/ogg, and "Video/WebM" is
    // recognised despite its capitals.
    const struct {
        QStringList types;
        int expected; // index, -1 for none
    } cases[] = {
        {{}, -1},
        {{QStringLiteral("image/jpeg"), QStringLiteral("application/pdf")}, -1},
        {{QStringLiteral("application/pdf"), QStringLiteral("image/jpeg")}, 0},
        {{QStringLiteral("audio/ogg"), QStringLiteral("audio/mpeg")}, 1},
        {{QStringLiteral("text/plain"), QStringLiteral("Video/WebM")}, 1},
    };
    for (const auto& c : cases) {
        auto episode = BREpisode::episode();
        for (const QString& type : c.types) {
            auto medium = BRMedia::media();
            medium->setMimeType(type);
            episode->addMedium(medium);
        }
        const BRMediaPtr chosen = episode->preferedMedium();
        if (c.expected < 0)
            EXPECT_FALSE(chosen) << c.types.join(u',').toStdString();
        else
            EXPECT_EQ(chosen, episode->media()[c.expected]) << c.types.join(u',').toStdString();
    }
}

TEST(BRFeedValues, CleanedShowNotes) {
    auto episode = BREpisode::episode();
    // With no description set, the summary stands in for the notes and is returned unchanged.
    episode->setSummary(QStringLiteral("summary only"));
    EXPECT_EQ(episode->cleanedShowNotes(), QStringLiteral("summary only"));
    // Each piece tests one removal: the empty paragraph, the style and class attributes, both
    // video elements with their content, and the badge link with its image. The spaces in front of
    // the two attributes remain, which is why the result has two spaces in "<p  >".
    episode->setTextDescription(QStringLiteral(
        "<P></P><p style=\"color:red\" class=\"x\">Hi</p><video src=\"a\">v</video><VIDEO>kept</VIDEO>"
        "<a href=\"https://flattr.com/t\"><img "
        "src=\"http://api.flattr.com/button/flattr-badge-large.png\"/></a>"));
    // Tags match in any case: the stored episode's rule (see LibraryTest.CleanedShowNotesAndTheirLinks).
    EXPECT_EQ(episode->cleanedShowNotes(), QStringLiteral("<p  >Hi</p>"));
}

TEST(BRFeedValues, TrueTexts) {
    for (const char* yes : {"YES", "True", "1", "yes"})
        EXPECT_TRUE(isSetToTrue(QString::fromLatin1(yes))) << yes;
    // The whole text has to match, in any case. Surrounding spaces are not trimmed, and "01" is
    // not read as a number.
    for (const char* no : {"no", "", " yes", "01", "yes "})
        EXPECT_FALSE(isSetToTrue(QString::fromLatin1(no))) << no;
    // The array holds the parts to look for and the first argument is the text searched: "mpeg" is
    // found in "Audio/MPEG". An empty array matches nothing.
    EXPECT_TRUE(caseInsensitiveContainsStringInArray(QStringLiteral("Audio/MPEG"), {QStringLiteral("mpeg")}));
    EXPECT_FALSE(caseInsensitiveContainsStringInArray(QStringLiteral("audio"), {}));
}

TEST(BRFeedValues, Descriptions) {
    auto parent = BRCategory::category();
    parent->setTitle(QStringLiteral("Technology"));
    auto child = BRCategory::category();
    child->setTitle(QStringLiteral("Gadgets"));
    child->setParent(parent);
    // The parent's description is nested inside the child's, and a category at the top prints its
    // missing parent as "(null)".
    EXPECT_EQ(child->description(), QStringLiteral("<BRCategory: 0x%1x, title='Gadgets', parent=<BRCategory: "
                                                   "0x%2x, title='Technology', parent=(null)>>")
                                        .arg(quintptr(child.get()))
                                        .arg(quintptr(parent.get())));
    BRChapter chapter;
    chapter.setTitle(QStringLiteral("Intro"));
    // Printed with six decimals, so 1.5 appears as 1.500000. The image address is never set and
    // prints as "(null)".
    chapter.setTime(1.5);
    chapter.setLinkURL(Url(QStringLiteral("http://e.com/")));
    EXPECT_EQ(
        chapter.description(),
        QStringLiteral("<BRChapter: 0x%1x, "
                       "\n\ttitle='Intro',\n\tstart=1.500000,\n\tlinkURL=http://e.com/,\n\timageURL=(null)>")
            .arg(quintptr(&chapter)));
}

TEST(BRFeedValues, BackReferencesAreWeak) {
    BREpisodePtr episode;
    {
        // This local pointer is the feed's only lasting owner. The feed holds the episode, so a
        // strong reference back would form a cycle that keeps both alive; with a weak one the feed
        // goes at the end of the block and the episode then returns null.
        auto feed = BRFeed::feed();
        episode = episodeOf(feed, QStringLiteral("g"));
        feed->setEpisodes({episode});
        EXPECT_EQ(episode->feed(), feed);
    }
    EXPECT_FALSE(episode->feed());
}

} // namespace
