/*
 * Describes the store's entities in code and turns them into one shared, finished ObjectModel.
 * build() takes the entities one at a time: a table of attributes, then relationships, indexes and
 * transient properties where there are some, then the factory that creates the entity's class.
 * finish() closes the model, and check() compares the attribute tables with it, because the entity
 * classes read values by index constants. A disagreement stops the program through qFatal.
 * model1() runs build() on first use and hands out the same pointer from then on.
 */
#include "StoreModel.h"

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
#include "ObjectModel.h"

#include <QtGlobal>

namespace {

using T = AttributeType;

// One row of an entity's attribute table. The flags go by place: "false, true" after the index
// means not indexed but deferred, and a third flag makes the attribute searchable.
struct Attr {
    const char* name;
    AttributeType type;
    int index; // the entity class's constant, checked against the model
    bool indexed = false;
    bool deferred = false;
    bool searchable = false; // searched from the toolbar
};

// The index constant is not handed over: the model has its own indexes, and check() compares the
// two later.
void addAttributes(EntityDescription* entity, std::initializer_list<Attr> attributes) {
    for (const Attr& a : attributes)
        entity->addAttribute(QString::fromLatin1(a.name), a.type, a.indexed, a.deferred, a.searchable);
}

// A missing attribute and one at another index both end the program here, since a wrong index
// would make an entity class read another attribute's value. The entity must exist, as it is used
// without a null test.
void check(const ObjectModel& model, const char* entity, std::initializer_list<Attr> attributes) {
    const EntityDescription* e = model.entity(QString::fromLatin1(entity));
    for (const Attr& a : attributes) {
        const AttributeDescription* d = e->attribute(QString::fromLatin1(a.name));
        if (!d || d->index != a.index)
            qFatal("store model: %s.%s is not at index %d", entity, a.name, a.index);
    }
}

// Gives the model a plain function that creates the entity's class, so C needs a default
// constructor and ManagedObject as a base.
template <class C> ManagedObject* make() {
    return new C;
}

// Entities may be named before they are added: Feed refers to Episode, which comes later. The
// names have to agree when finish() runs at the end.
ObjectModel* build() {
    auto* model = new ObjectModel;
    // Shared by the tables whose uid has no index; Bookmark writes its own row to have one.
    const Attr uid{"uid", T::String, CDBase::UidAttribute};

    // The named list keeps its array alive to the end of the function, so check() can go through
    // the same rows that addAttributes() used.
    const std::initializer_list<Attr> feed = {
        uid,
        {"title", T::String, CDFeed::Title},
        {"subtitle", T::String, CDFeed::Subtitle},
        {"summary", T::String, CDFeed::Summary, false, true},
        {"fulltext", T::String, CDFeed::Fulltext, false, true},
        {"author", T::String, CDFeed::Author},
        {"owner", T::String, CDFeed::Owner},
        {"ownerEmail", T::String, CDFeed::OwnerEmail},
        {"copyright", T::String, CDFeed::Copyright},
        {"language", T::String, CDFeed::Language},
        {"country", T::String, CDFeed::Country},
        {"sourceURL_", T::String, CDFeed::SourceURL_, true},
        {"imageURL_", T::String, CDFeed::ImageURL_},
        {"linkURL_", T::String, CDFeed::LinkURL_},
        {"paymentURL_", T::String, CDFeed::PaymentURL_},
        {"etag", T::String, CDFeed::Etag},
        {"contentHash", T::String, CDFeed::ContentHash},
        {"username", T::String, CDFeed::Username},
        {"pubDate", T::Date, CDFeed::PubDate},
        {"lastUpdate", T::Date, CDFeed::LastUpdate},
        {"rank", T::Int32, CDFeed::Rank},
        {"subscribed", T::Boolean, CDFeed::Subscribed},
        {"parked", T::Boolean, CDFeed::Parked},
        {"video", T::Boolean, CDFeed::Video},
        {"completed", T::Boolean, CDFeed::Completed},
        {"explicitContent", T::Boolean, CDFeed::ExplicitContent},
    };
    EntityDescription* f = model->addEntity(QStringLiteral("Feed"));
    addAttributes(f, feed);
    // The arguments are the name, the target entity, whether it is to-many, and the name of the
    // inverse on the target. Cascade runs down the chain: deleting a feed deletes its episodes,
    // and with them their media, chapters and playlist entries.
    f->addRelationship(QStringLiteral("episodes"), QStringLiteral("Episode"), true, QStringLiteral("feed"),
                       DeleteRule::Cascade);
    f->addRelationship(QStringLiteral("categories"), QStringLiteral("Category"), true, QStringLiteral("feed"),
                       DeleteRule::Cascade);
    f->addRelationship(QStringLiteral("properties"), QStringLiteral("FeedProperty"), true,
                       QStringLiteral("feed"), DeleteRule::Cascade);
    // Each pairs with the stored string of the same name plus an underscore: imageURL goes with
    // the attribute imageURL_.
    for (const char* name : {"sourceURL", "imageURL", "linkURL", "paymentURL"})
        f->addTransientProperty(QString::fromLatin1(name));
    f->setFactory(make<CDFeed>);

    // The searchable texts are title, subtitle, summary and fulltext; the last two are deferred as
    // well. objectHash and guid are indexed, so that an episode can be looked up by either without
    // reading the whole table.
    const std::initializer_list<Attr> episode = {
        uid,
        {"objectHash", T::String, CDEpisode::ObjectHash, true},
        {"guid", T::String, CDEpisode::Guid, true},
        {"title", T::String, CDEpisode::Title, false, false, true},
        {"subtitle", T::String, CDEpisode::Subtitle, false, false, true},
        {"author", T::String, CDEpisode::Author},
        {"summary", T::String, CDEpisode::Summary, false, true, true},
        {"fulltext", T::String, CDEpisode::Fulltext, false, true, true},
        {"imageURL_", T::String, CDEpisode::ImageURL_},
        {"linkURL_", T::String, CDEpisode::LinkURL_},
        {"paymentURL_", T::String, CDEpisode::PaymentURL_},
        {"deeplinkURL_", T::String, CDEpisode::DeeplinkURL_},
        {"pubDate", T::Date, CDEpisode::PubDate},
        {"lastPlayed", T::Date, CDEpisode::LastPlayed},
        {"lastDownloaded", T::Date, CDEpisode::LastDownloaded},
        {"duration", T::Int32, CDEpisode::Duration},
        {"position", T::Int32, CDEpisode::Position},
        {"video", T::Boolean, CDEpisode::Video},
        {"explicitContent", T::Boolean, CDEpisode::ExplicitContent},
        {"consumed", T::Boolean, CDEpisode::Consumed},
        {"starred", T::Boolean, CDEpisode::Starred},
        {"archived", T::Boolean, CDEpisode::Archived},
    };
    EntityDescription* e = model->addEntity(QStringLiteral("Episode"));
    addAttributes(e, episode);
    e->addRelationship(QStringLiteral("feed"), QStringLiteral("Feed"), false, QStringLiteral("episodes"));
    e->addRelationship(QStringLiteral("media"), QStringLiteral("Medium"), true, QStringLiteral("episode"),
                       DeleteRule::Cascade);
    e->addRelationship(QStringLiteral("chapters"), QStringLiteral("Chapter"), true, QStringLiteral("episode"),
                       DeleteRule::Cascade);
    e->addRelationship(QStringLiteral("playlistEpisodes"), QStringLiteral("PlaylistEpisode"), true,
                       QStringLiteral("episode"), DeleteRule::Cascade);
    // A feed's episode list by date, and its counts of (unarchived, unplayed) episodes from the index alone.
    e->addCompoundIndex({QStringLiteral("feed"), QStringLiteral("pubDate")});
    // Column order counts: a query can narrow its search as far as it fixes the leading columns.
    // Feed alone, or feed and archived, is enough for that; consumed without feed is not.
    e->addCompoundIndex({QStringLiteral("feed"), QStringLiteral("archived"), QStringLiteral("consumed")});
    // The unplayed list newest first from the index alone: no table row is read and nothing sorted.
    e->addCompoundIndex({QStringLiteral("consumed"), QStringLiteral("archived"), QStringLiteral("pubDate"),
                         QStringLiteral("feed")});
    for (const char* name : {"imageURL", "linkURL", "paymentURL", "deeplinkURL"})
        e->addTransientProperty(QString::fromLatin1(name));
    e->setFactory(make<CDEpisode>);

    // byteSize is an Int64 because an Int32 ends at 2,147,483,647 bytes, just under 2 GiB.
    const std::initializer_list<Attr> medium = {
        uid,
        {"fileURL_", T::String, CDMedium::FileURL_},
        {"mimeType", T::String, CDMedium::MimeType},
        {"byteSize", T::Int64, CDMedium::ByteSize},
    };
    EntityDescription* m = model->addEntity(QStringLiteral("Medium"));
    addAttributes(m, medium);
    m->addRelationship(QStringLiteral("episode"), QStringLiteral("Episode"), false, QStringLiteral("media"));
    m->addTransientProperty(QStringLiteral("fileURL"));
    m->setFactory(make<CDMedium>);

    const std::initializer_list<Attr> chapter = {
        uid,
        {"index", T::Int32, CDChapter::Index},
        {"title", T::String, CDChapter::Title},
        {"timecode", T::Double, CDChapter::Timecode},
        {"duration", T::Double, CDChapter::Duration},
        {"linkURL_", T::String, CDChapter::LinkURL_},
    };
    EntityDescription* c = model->addEntity(QStringLiteral("Chapter"));
    addAttributes(c, chapter);
    c->addRelationship(QStringLiteral("episode"), QStringLiteral("Episode"), false,
                       QStringLiteral("chapters"));
    c->addTransientProperty(QStringLiteral("linkURL"));
    c->setFactory(make<CDChapter>);

    const std::initializer_list<Attr> category = {uid, {"title", T::String, CDCategory::Title}};
    EntityDescription* cat = model->addEntity(QStringLiteral("Category"));
    addAttributes(cat, category);
    cat->addRelationship(QStringLiteral("feed"), QStringLiteral("Feed"), false, QStringLiteral("categories"));
    // Categories form a tree within one entity: parent and children are each other's inverse.
    // Unlike Feed's categories, children is given no Cascade.
    cat->addRelationship(QStringLiteral("parent"), QStringLiteral("Category"), false,
                         QStringLiteral("children"));
    cat->addRelationship(QStringLiteral("children"), QStringLiteral("Category"), true,
                         QStringLiteral("parent"));
    cat->setFactory(make<CDCategory>);

    // One object per key, with an attribute for each kind of value. dateValue is a Double here and
    // not a Date like Feed's pubDate, so it has to be read and written as a number.
    const std::initializer_list<Attr> property = {
        uid,
        {"key", T::String, CDFeedProperty::Key},
        {"stringValue", T::String, CDFeedProperty::StringValue},
        {"boolValue", T::Boolean, CDFeedProperty::BoolValue},
        {"integerValue", T::Int32, CDFeedProperty::IntegerValue},
        {"doubleValue", T::Double, CDFeedProperty::DoubleValue},
        {"dateValue", T::Double, CDFeedProperty::DateValue},
    };
    EntityDescription* p = model->addEntity(QStringLiteral("FeedProperty"));
    addAttributes(p, property);
    p->addRelationship(QStringLiteral("feed"), QStringLiteral("Feed"), false, QStringLiteral("properties"));
    p->setFactory(make<CDFeedProperty>);

    // The episode is named by hash and guid and not by a relationship, so no cascade from a feed
    // or an episode reaches a bookmark. The position is a Double, where the episode's own is an
    // Int32.
    const std::initializer_list<Attr> bookmark = {
        {"uid", T::String, CDBase::UidAttribute, true},
        {"episodeHash", T::String, CDBookmark::EpisodeHash, true},
        {"episodeGuid", T::String, CDBookmark::EpisodeGuid},
        {"title", T::String, CDBookmark::Title},
        {"episodeTitle", T::String, CDBookmark::EpisodeTitle},
        {"feedTitle", T::String, CDBookmark::FeedTitle},
        {"feedURL_", T::String, CDBookmark::FeedURL_},
        {"imageURL_", T::String, CDBookmark::ImageURL_},
        {"position", T::Double, CDBookmark::Position},
    };
    EntityDescription* b = model->addEntity(QStringLiteral("Bookmark"));
    addAttributes(b, bookmark);
    b->addTransientProperty(QStringLiteral("imageURL"));
    b->setFactory(make<CDBookmark>);

    const std::initializer_list<Attr> list = {
        uid, {"name", T::String, CDList::Name}, {"rank", T::Int32, CDList::Rank}};
    // The parent of Playlist and SmartPlaylist: uid, name and rank are declared here once, and the
    // two add just what is their own.
    EntityDescription* l = model->addEntity(QStringLiteral("List"), {}, true);
    addAttributes(l, list);
    l->setFactory(make<CDList>);
    EntityDescription* pl = model->addEntity(QStringLiteral("Playlist"), QStringLiteral("List"));
    addAttributes(pl, {{"dummyClear", T::Boolean, CDPlaylist::DummyClear}});
    pl->addRelationship(QStringLiteral("playlistEpisodes"), QStringLiteral("PlaylistEpisode"), true,
                        QStringLiteral("list"), DeleteRule::Cascade);
    pl->setFactory(make<CDPlaylist>);
    EntityDescription* sp = model->addEntity(QStringLiteral("SmartPlaylist"), QStringLiteral("List"));
    addAttributes(sp, {{"smartPredicate_", T::String, CDSmartPlaylist::SmartPredicate_}});
    sp->setFactory(make<CDSmartPlaylist>);

    // One object per episode in a playlist, so an episode can be in several playlists with a rank
    // of its own in each. Deleting the playlist or the episode deletes the entry through their
    // Cascade rules.
    const std::initializer_list<Attr> membership = {uid, {"rank", T::Int32, CDPlaylistEpisode::Rank}};
    EntityDescription* pe = model->addEntity(QStringLiteral("PlaylistEpisode"));
    addAttributes(pe, membership);
    // The target is Playlist and not List, so a smart list has no such entries.
    pe->addRelationship(QStringLiteral("list"), QStringLiteral("Playlist"), false,
                        QStringLiteral("playlistEpisodes"));
    pe->addRelationship(QStringLiteral("episode"), QStringLiteral("Episode"), false,
                        QStringLiteral("playlistEpisodes"));
    pe->setFactory(make<CDPlaylistEpisode>);

    QString problem;
    // Comes after the last entity, when every name used in a relationship can be found, and before
    // check(), which looks at the finished model.
    if (!model->finish(&problem))
        qFatal("store model: %s", qPrintable(problem));
    // The entity classes read their values by these indexes.
    check(*model, "Feed", feed);
    check(*model, "Episode", episode);
    check(*model, "Medium", medium);
    check(*model, "Chapter", chapter);
    check(*model, "Category", category);
    check(*model, "FeedProperty", property);
    check(*model, "Bookmark", bookmark);
    check(*model, "List", list);
    // The rows of Playlist and SmartPlaylist are written out a second time, as they were passed
    // unnamed above: a change has to be made in both places.
    check(*model, "Playlist", {{"dummyClear", T::Boolean, CDPlaylist::DummyClear}});
    check(*model, "SmartPlaylist", {{"smartPredicate_", T::String, CDSmartPlaylist::SmartPredicate_}});
    check(*model, "PlaylistEpisode", membership);
    return model;
}

} // namespace

namespace StoreModel {

const ObjectModel* model1() {
    // The language lets one thread initialize a local static while others wait, so two first
    // callers still get one model.
    static const ObjectModel* model = build();
    return model;
}

} // namespace StoreModel
