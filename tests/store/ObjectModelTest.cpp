/*
 * Checks the stored object types through the real context: uids, URL attributes, hashes,
 * relationships and smart list definitions. The tests insert objects, write them through typed
 * setters or by key, and often read them back the other way, so that both views of an attribute
 * must agree. Where the stored rows matter, a test saves, relaunches and then looks objects up by
 * ID or counts them, instead of using pointers from before. Some checks depend on their order,
 * because asking an episode for its designated uid stores its hash.
 */
#include "StoreFixture.h"

#include "CDBookmark.h"
#include "CDCategory.h"
#include "CDChapter.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDFeedProperty.h"
#include "CDMedium.h"
#include "CDPlaylist.h"
#include "CDPlaylistEpisode.h"
#include "CDSmartPlaylist.h"
#include "HVString.h"
#include "ObjectModel.h"
#include "PersistentStore.h"
#include "StoreFiles.h"
#include "StoreModel.h"

#include <QRegularExpression>

TEST_F(StoreTest, EveryEntityGetsAUidAtInsertionAndAStoredOneIsKept) {
    // Anchored and upper case only, so lower-case uids or ones in braces, as QUuid writes them by
    // default, fail.
    const QRegularExpression uuid(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    for (const char* name : {"Feed", "Episode", "Medium", "Chapter", "Category", "FeedProperty", "Bookmark",
                             "Playlist", "SmartPlaylist", "PlaylistEpisode"}) {
        auto* o = context()->insert<CDBase>(QString::fromLatin1(name));
        ASSERT_TRUE(o) << name;
        EXPECT_TRUE(uuid.match(o->uid()).hasMatch()) << name << ": " << o->uid().toStdString();
        EXPECT_TRUE(o->isNew());
    }
    // An unusable entity name gives null rather than an object, in contrast to the names above.
    EXPECT_FALSE(context()->insertNewObject(QStringLiteral("List")));
    auto* bookmark = context()->insert<CDBookmark>(QStringLiteral("Bookmark"));
    const QString kept = bookmark->uid();
    const QString id = bookmark->objectID().uriString();
    manager()->saveAndSync(false);
    EXPECT_FALSE(bookmark->isNew());
    // A row stored without a uid gets one when fetched, the same on every read until saved.
    ASSERT_TRUE(manager()->files()->persistentStoreCoordinator()->executeSql(
        QStringLiteral("UPDATE \"Bookmark\" SET uid = NULL")));
    // The SQL changed the row behind the context's back, so the object has to be read afresh to
    // meet the missing uid.
    relaunch();
    auto* fetched = objectAt<CDBookmark>(id);
    ASSERT_TRUE(fetched);
    const QString given = fetched->uid();
    EXPECT_TRUE(uuid.match(given).hasMatch());
    // A uid equal to the old one would mean that the value came from memory or that the row wasn't
    // cleared.
    EXPECT_NE(given, kept);
    // Uniqued: a fetch meets the same object with the same uid.
    const auto same = context()->fetch<CDBookmark>(FetchRequest(
        QStringLiteral("Bookmark"), Predicate::fromFormat(QStringLiteral("uid == %@"), {given})));
    // The test hasn't saved the new uid yet, so the match has to come from the value the live
    // object holds.
    EXPECT_EQ(same, QList<CDBookmark*>{fetched});
    // Saving makes the generated uid permanent; the second relaunch must then find it in the row
    // instead of generating another.
    manager()->saveAndSync(false);
    relaunch();
    EXPECT_EQ(objectAt<CDBookmark>(id)->uid(), given);
}

TEST_F(StoreTest, UrlAttributesAreStoredAsStringsAndReadAsUrls) {
    auto* feed = context()->insert<CDFeed>(QStringLiteral("Feed"));
    // The capitals in the host and the escaped letter would both change under normalisation, so
    // they show that the text is stored untouched.
    feed->setSourceURL(Url(QStringLiteral("http://Example.com/Feed.xml?a=%41")));
    EXPECT_EQ(feed->sourceURL_(), QStringLiteral("http://Example.com/Feed.xml?a=%41")); // the exact text
    EXPECT_EQ(feed->value(QStringLiteral("sourceURL")).value<Url>().string(), feed->sourceURL_());
    feed->setImageURL(Url(QStringLiteral("https://example.com/a.png")));
    // Setting an empty Url clears the attribute: the stored value becomes invalid, not an empty
    // string.
    feed->setImageURL(Url());
    EXPECT_FALSE(feed->value(QStringLiteral("imageURL_")).isValid());
    EXPECT_TRUE(feed->imageURL().isEmpty());
    // Written by its stored key, the text skips the Url type. Reading it as a URL gives an empty
    // one, yet the text itself stays as it was.
    feed->setValue(QStringLiteral("linkURL_"), QStringLiteral("not a url"));
    EXPECT_TRUE(feed->linkURL().isEmpty());
    EXPECT_EQ(feed->value(QStringLiteral("linkURL_")).toString(), QStringLiteral("not a url"));

    auto* medium = context()->insert<CDMedium>(QStringLiteral("Medium"));
    // Writes through the URL-named key and reads through the typed getter, the reverse of the feed
    // check above.
    medium->setValue(QStringLiteral("fileURL"), QVariant::fromValue(Url(QStringLiteral("https://h/e.mp3"))));
    EXPECT_EQ(medium->fileURL().string(), QStringLiteral("https://h/e.mp3"));
    EXPECT_EQ(medium->designatedUID(), MD5Hash(QStringLiteral("https://h/e.mp3")));
    auto* bare = context()->insert<CDMedium>(QStringLiteral("Medium"));
    // A UUID has 32 hex digits and 4 hyphens, while an MD5 in hex has 32 characters, so the length
    // tells the two apart.
    EXPECT_EQ(bare->designatedUID().size(), 36); // a new UUID without a file URL

    // The model declares the URL-named views, so walking the properties meets them.
    const QStringList names = StoreModel::model1()->entity(QStringLiteral("Episode"))->propertyNames();
    // The list holds both kinds of name: "imageURL" for the URL view and "imageURL_" for the
    // stored string. Code that walks all properties therefore meets the same value twice.
    for (const char* name : {"imageURL", "linkURL", "paymentURL", "deeplinkURL", "imageURL_"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(name))) << name;
}

TEST_F(StoreTest, AnEpisodeIsNamedByItsStoredHashOrByItsFeedAndGuid) {
    auto* feed = context()->insert<CDFeed>(QStringLiteral("Feed"));
    feed->setSourceURL(Url(QStringLiteral("http://example.com/feed")));
    auto* episode = context()->insert<CDEpisode>(QStringLiteral("Episode"));
    episode->setGuid(QStringLiteral("guid-1"));
    episode->setFeed(feed);
    // The hash covers the feed's address followed directly by the guid, with no separator between
    // them.
    EXPECT_EQ(episode->objectHash(), MD5Hash(QStringLiteral("http://example.com/feedguid-1")));
    // Must come before designatedUID() is called, since that call stores the hash; objectHash()
    // computes it without storing.
    EXPECT_FALSE(episode->value(QStringLiteral("objectHash")).isValid()); // computed, not stored
    EXPECT_EQ(episode->designatedUID(), MD5Hash(QStringLiteral("http://example.com/feedguid-1")));
    EXPECT_TRUE(episode->value(QStringLiteral("objectHash")).isValid()); // now stored
    // The stored hash wins over the new address, so an episode keeps its name when its feed moves.
    // Computed anew, it would change here.
    feed->setSourceURL(Url(QStringLiteral("http://example.com/moved")));
    EXPECT_EQ(episode->objectHash(), MD5Hash(QStringLiteral("http://example.com/feedguid-1")));

    auto* orphan = context()->insert<CDEpisode>(QStringLiteral("Episode"));
    // A missing part enters the hash as the text "(null)", so with neither feed nor guid it
    // appears twice.
    EXPECT_EQ(orphan->objectHash(), MD5Hash(QStringLiteral("(null)(null)")));
    orphan->setGuid(QStringLiteral("g"));
    EXPECT_EQ(orphan->objectHash(), MD5Hash(QStringLiteral("(null)g")));
    // A feed without a source URL counts the same as no feed: the hash input stays "(null)g".
    auto* noUrl = context()->insert<CDFeed>(QStringLiteral("Feed"));
    orphan->setFeed(noUrl);
    EXPECT_EQ(orphan->objectHash(), MD5Hash(QStringLiteral("(null)g")));

    // Whole sets are compared, so adding or dropping a key in either class has to be matched here.
    EXPECT_EQ(CDEpisode::keyPathesForValuesNotToBeLogged(),
              (QSet<QString>{QStringLiteral("fulltext"), QStringLiteral("lastDownloaded")}));
    EXPECT_EQ(CDFeed::keyPathesForValuesNotToBeLogged(), QSet<QString>{QStringLiteral("lastUpdate")});
    // Unlike the episode's stored hash, the feed's uid comes from its present address.
    EXPECT_EQ(feed->designatedUID(), MD5Hash(QStringLiteral("http://example.com/moved")));
}

TEST_F(StoreTest, RelationshipsKeepBothSidesAndCascadeFromTheFeed) {
    auto* feed = context()->insert<CDFeed>(QStringLiteral("Feed"));
    auto* episode = context()->insert<CDEpisode>(QStringLiteral("Episode"));
    // The links are set from one side and read from the other further down, which shows that the
    // inverse is kept up by the model.
    feed->addEpisode(episode);
    auto* chapter = context()->insert<CDChapter>(QStringLiteral("Chapter"));
    episode->addChapter(chapter);
    auto* medium = context()->insert<CDMedium>(QStringLiteral("Medium"));
    episode->setMedia({medium});
    auto* list = context()->insert<CDPlaylist>(QStringLiteral("Playlist"));
    auto* member = context()->insert<CDPlaylistEpisode>(QStringLiteral("PlaylistEpisode"));
    member->setList(list);
    member->setEpisode(episode);
    auto* parent = context()->insert<CDCategory>(QStringLiteral("Category"));
    auto* category = context()->insert<CDCategory>(QStringLiteral("Category"));
    category->setParent(parent);
    feed->setCategories({category});
    auto* bookmark = context()->insert<CDBookmark>(QStringLiteral("Bookmark"));
    // The bookmark points to its episode by hash text, not by a relationship, so no cascade can
    // reach it.
    bookmark->setEpisodeHash(episode->objectHash());
    EXPECT_EQ(episode->feed(), feed);
    EXPECT_EQ(chapter->episode(), episode);
    EXPECT_EQ(medium->episode(), episode);
    EXPECT_EQ(list->playlistEpisodes(), QList<CDPlaylistEpisode*>{member});
    EXPECT_EQ(parent->children(), QList<CDCategory*>{category});
    manager()->saveAndSync(false);

    // One deletion runs down from the feed to its episode and category, and from the episode to
    // its chapter, medium and list membership. The list and the parent category are not owned by
    // what is deleted, so they stay.
    context()->deleteObject(feed);
    EXPECT_TRUE(episode->isDeleted());
    EXPECT_TRUE(chapter->isDeleted());
    EXPECT_TRUE(medium->isDeleted());
    EXPECT_TRUE(member->isDeleted());
    EXPECT_TRUE(category->isDeleted());
    EXPECT_FALSE(list->isDeleted());
    EXPECT_FALSE(parent->isDeleted());
    EXPECT_FALSE(bookmark->isDeleted()); // bookmarks outlive their episodes
    // The surviving list must drop the deleted membership at once, before any save.
    EXPECT_TRUE(list->playlistEpisodes().isEmpty());
    manager()->saveAndSync(false);
    relaunch();
    // Counted after a relaunch, so the result reflects what was written and not the pending state
    // checked above.
    EXPECT_EQ(context()->countForFetchRequest(FetchRequest(QStringLiteral("Bookmark"))), 1);
    EXPECT_EQ(context()->countForFetchRequest(FetchRequest(QStringLiteral("Episode"))), 0);
}

TEST_F(StoreTest, SmartListDefinitionsRoundTripAsCompactJson) {
    auto* list = context()->insert<CDSmartPlaylist>(QStringLiteral("SmartPlaylist"));
    const QVariantMap definition{{QStringLiteral("type"), QStringLiteral("recent")},
                                 {QStringLiteral("grouped"), true}};
    list->setSmartPredicate(definition);
    EXPECT_EQ(list->smartPredicate(), definition);
    // Indented JSON would contain line breaks; their absence shows the compact form.
    EXPECT_FALSE(list->smartPredicate_().contains(QLatin1Char('\n')));
    // Text that can't be parsed reads as an empty map, so callers can't tell it from a list
    // without a definition.
    list->setSmartPredicate_(QStringLiteral("{not json"));
    EXPECT_TRUE(list->smartPredicate().isEmpty());
    // An empty map is stored as no value at all, not as an empty JSON object.
    list->setSmartPredicate({});
    EXPECT_FALSE(list->value(QStringLiteral("smartPredicate_")).isValid());
    list->setName(QStringLiteral("Recent"));
    EXPECT_EQ(list->designatedUID(), MD5Hash(QStringLiteral("Recent")));
    // The key is the entity name and the uid joined without a separator: "Feed" and "U" give
    // "FeedU".
    EXPECT_EQ(BRManagedObjectContext::cacheKeyForEntityName(QStringLiteral("Feed"), QStringLiteral("U")),
              QStringLiteral("FeedU"));
}
