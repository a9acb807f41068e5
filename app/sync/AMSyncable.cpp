/*
 * Maps stored feeds, episodes and bookmarks to the records that travel in a sync, and back. Each
 * of three stateless classes supplies its identifier, keys, value kinds and its meaning of a
 * deletion, while the shared base code turns attributes into JSON, checks incoming values and
 * reads objects in pages. For an incoming record, the object is looked up or inserted by
 * identifier first, then its values are written key by key. The object methods cast without
 * checking, so an object must be paired with the instance of its own entity, as the lookup by
 * object does.
 */
#include "AMSyncable.h"

#include "CDBookmark.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// All lookups by identifier go through here. Without a context the result is null, so a caller
// that gets an object back knows the context exists and can use it without another test.
ManagedObject* lastMatch(ManagedObjectContext* context, const QString& entity, const QString& key,
                         const QString& value) {
    if (!context)
        return nullptr;
    const QList<ManagedObject*> found = context->executeFetchRequest(
        FetchRequest(entity, Predicate::compare(key, Predicate::Operator::Equal, value)));
    return found.isEmpty() ? nullptr : found.last();
}

// A null object or one without an entity matches no name.
bool isEntity(const ManagedObject* object, const QString& name) {
    return object && object->entity() && object->entity()->name() == name;
}

// Feeds are synced by subscription: an unsubscribed feed counts as default, is left out of the
// full list, and is what a reported deletion leaves behind. The stored feed itself is kept.
class FeedSyncable final : public AMSyncable {
public:
    QString entityName() const override { return QStringLiteral("Feed"); }
    QString syncID(const ManagedObject* object) const override {
        return static_cast<const CDFeed*>(object)->sourceURL_();
    }
    QStringList syncablePropertyKeys() const override {
        return {QStringLiteral("parked"), QStringLiteral("rank")};
    }
    // This must stay the exact opposite of the predicate below, or a feed could be treated as
    // default and still be listed as worth keeping.
    bool hasDefaultValues(const ManagedObject* object) const override {
        return !static_cast<const CDFeed*>(object)->subscribed();
    }
    QString syncIDKey() const override { return QStringLiteral("sourceURL_"); }
    Predicate syncablePredicate() const override {
        return Predicate::fromFormat(QStringLiteral("subscribed == true"));
    }
    QList<ManagedObject*> allSyncableObjectsWithContext(ManagedObjectContext* context) const override {
        return context ? context->executeFetchRequest(FetchRequest(
                             entityName(), Predicate::fromFormat(QStringLiteral("subscribed == true"))))
                       : QList<ManagedObject*>();
    }
    ManagedObject* syncableObjectWithSyncID(const QString& syncID, bool create,
                                            ManagedObjectContext* context) const override {
        auto* feed =
            static_cast<CDFeed*>(lastMatch(context, entityName(), QStringLiteral("sourceURL_"), syncID));
        if (!feed && create && context) {
            feed = context->insert<CDFeed>(entityName());
            feed->setSourceURL(Url(syncID));
        }
        // This applies to found and newly inserted feeds alike, and also when `create` is false:
        // looking up an unsubscribed feed is enough to mark it. The subscription itself is not
        // changed here.
        if (feed && !feed->subscribed())
            feed->setNeedsFulfillmentAfterSync(true);
        return feed;
    }
    void removeSyncableObjectWithSyncID(const QString& syncID, ManagedObjectContext* context) const override {
        if (auto* feed =
                static_cast<CDFeed*>(lastMatch(context, entityName(), QStringLiteral("sourceURL_"), syncID)))
            feed->setSubscribed(false);
    }

protected:
    // The fallback branch is right for "rank" because the base code asks just for keys in the list
    // above; a new key of another kind needs its own case here.
    Kind kindOfKey(const QString& key) const override {
        return key == QLatin1String("parked") ? Kind::Boolean : Kind::Int32;
    }
};

// An episode's default state is consumed, not starred, not archived and at position 0. The service
// does not keep that state, so a deletion it reports means "back to default" and not "remove the
// episode".
class EpisodeSyncable final : public AMSyncable {
public:
    QString entityName() const override { return QStringLiteral("Episode"); }
    QString syncID(const ManagedObject* object) const override {
        return static_cast<const CDEpisode*>(object)->objectHash();
    }
    QStringList syncablePropertyKeys() const override {
        return {QStringLiteral("consumed"), QStringLiteral("starred"), QStringLiteral("archived"),
                QStringLiteral("position")};
    }
    bool hasDefaultValues(const ManagedObject* object) const override {
        const auto* e = static_cast<const CDEpisode*>(object);
        return e->consumed() && !e->starred() && !e->archived() && e->position() == 0;
    }
    QString syncIDKey() const override { return QStringLiteral("objectHash"); }
    Predicate syncablePredicate() const override {
        // The negation of hasDefaultValues, written as a query: one differing attribute is enough.
        // A consumed episode at position 40 is included, one at position 0 without flags is not.
        // The same text is used in allSyncableObjectsWithContext, so all three places have to
        // change together.
        return Predicate::fromFormat(
            QStringLiteral("consumed != true OR starred != false OR archived != false OR position != 0"));
    }
    QList<ManagedObject*> allSyncableObjectsWithContext(ManagedObjectContext* context) const override {
        if (!context)
            return {};
        return context->executeFetchRequest(
            FetchRequest(entityName(),
                         Predicate::fromFormat(QStringLiteral(
                             "consumed != true OR starred != false OR archived != false OR position != 0"))));
    }
    ManagedObject* syncableObjectWithSyncID(const QString& syncID, bool create,
                                            ManagedObjectContext* context) const override {
        ManagedObject* episode = lastMatch(context, entityName(), QStringLiteral("objectHash"), syncID);
        if (!episode && create && context) {
            auto* created = context->insert<CDEpisode>(entityName());
            created->setObjectHash(syncID);
            episode = created;
        }
        return episode;
    }
    void removeSyncableObjectWithSyncID(const QString& syncID, ManagedObjectContext* context) const override {
        // `create` is true even for a deletion: an episode not stored yet is inserted and put into
        // the default state, so that the reported state is recorded for it too. The result is null
        // without a context.
        auto* episode = static_cast<CDEpisode*>(syncableObjectWithSyncID(syncID, true, context));
        if (!episode)
            return;
        episode->setConsumed(true);
        episode->setStarred(false);
        episode->setArchived(false);
        episode->setPosition(0);
    }
    bool setSyncableValue(ManagedObject* object, const QString& key, const QJsonValue& value) const override {
        // The flags go through the episode's own setters, which keep the feed's counts right.
        auto* episode = static_cast<CDEpisode*>(object);
        if (key == QLatin1String("consumed") || key == QLatin1String("starred") ||
            key == QLatin1String("archived")) {
            // A number or string is refused before any setter runs, so a malformed record leaves
            // the flag alone.
            if (!value.isBool())
                return false;
            const bool flag = value.toBool();
            if (key == QLatin1String("consumed"))
                episode->setConsumed(flag);
            else if (key == QLatin1String("starred"))
                episode->setStarred(flag);
            else
                episode->setArchived(flag);
            return true;
        }
        // "position" and unknown keys end up here; the base code clamps the first and refuses the
        // others.
        return AMSyncable::setSyncableValue(object, key, value);
    }

protected:
    Kind kindOfKey(const QString& key) const override {
        return key == QLatin1String("position") ? Kind::Int32 : Kind::Boolean;
    }
};

// Bookmarks have no default state, so each stored one is worth keeping on the service, and a
// reported deletion really deletes the object.
class BookmarkSyncable final : public AMSyncable {
public:
    QString entityName() const override { return QStringLiteral("Bookmark"); }
    QString syncID(const ManagedObject* object) const override {
        return static_cast<const CDBookmark*>(object)->uid();
    }
    QStringList syncablePropertyKeys() const override {
        return {QStringLiteral("episodeHash"),  QStringLiteral("title"),       QStringLiteral("feedURL_"),
                QStringLiteral("imageURL_"),    QStringLiteral("episodeGuid"), QStringLiteral("feedTitle"),
                QStringLiteral("episodeTitle"), QStringLiteral("position")};
    }
    bool hasDefaultValues(const ManagedObject*) const override { return false; }
    QString syncIDKey() const override { return QStringLiteral("uid"); }
    Predicate syncablePredicate() const override { return Predicate::truePredicate(); }
    QList<ManagedObject*> allSyncableObjectsWithContext(ManagedObjectContext* context) const override {
        return context ? context->executeFetchRequest(FetchRequest(entityName())) : QList<ManagedObject*>();
    }
    ManagedObject* syncableObjectWithSyncID(const QString& syncID, bool create,
                                            ManagedObjectContext* context) const override {
        ManagedObject* bookmark = lastMatch(context, entityName(), QStringLiteral("uid"), syncID);
        if (!bookmark && create && context) {
            auto* created = context->insert<CDBookmark>(entityName());
            created->setUid(syncID);
            bookmark = created;
        }
        return bookmark;
    }
    void removeSyncableObjectWithSyncID(const QString& syncID, ManagedObjectContext* context) const override {
        // A match implies a context, so it can be used here without a test. An unknown identifier
        // is ignored, which makes a repeated deletion harmless.
        if (ManagedObject* bookmark = lastMatch(context, entityName(), QStringLiteral("uid"), syncID))
            context->deleteObject(bookmark);
    }

protected:
    Kind kindOfKey(const QString& key) const override {
        return key == QLatin1String("position") ? Kind::Double : Kind::String;
    }
};

} // namespace

const AMSyncable& AMSyncable::feeds() {
    // A local static is built on first use and lives until the program ends, so callers may hold
    // on to the reference, as a sync run does.
    static const FeedSyncable instance;
    return instance;
}

const AMSyncable& AMSyncable::episodes() {
    static const EpisodeSyncable instance;
    return instance;
}

const AMSyncable& AMSyncable::bookmarks() {
    static const BookmarkSyncable instance;
    return instance;
}

const AMSyncable* AMSyncable::forObject(const ManagedObject* object) {
    // Entity names differ between the three classes, so at most one matches and the order does not
    // matter. A null object matches none.
    for (const AMSyncable* syncable : {&feeds(), &episodes(), &bookmarks()})
        if (isEntity(object, syncable->entityName()))
            return syncable;
    return nullptr;
}

QList<ManagedObject*> AMSyncable::syncableObjectsAfter(ManagedObjectContext* context, const QString& after,
                                                       int limit) const {
    if (!context)
        return {};
    // A null `after` and an empty one mean different things: null selects the objects whose
    // identifier is null, empty starts the ordinary pages. A Greater comparison does not select
    // null identifiers, hence the separate request.
    const Predicate identified = after.isNull()
                                     ? Predicate::compare(syncIDKey(), Predicate::Operator::Equal, nullptr)
                                     : Predicate::compare(syncIDKey(), Predicate::Operator::Greater, after);
    // Sorting by the compared attribute is what makes paging work: if a page ends at "m", the next
    // call passes "m" and continues behind it. The page of objects without an identifier cannot be
    // continued that way, so `limit` is not applied to it.
    return context->executeFetchRequest(FetchRequest(entityName(), syncablePredicate() && identified,
                                                     {SortDescriptor(syncIDKey())},
                                                     after.isNull() ? 0 : limit));
}

QJsonObject AMSyncable::syncableValues(const ManagedObject* object) const {
    QJsonObject values;
    for (const QString& key : syncablePropertyKeys()) {
        const QVariant value = object->value(key);
        // An unset attribute is left out instead of being sent as a JSON null, which
        // setSyncableValue would refuse on arrival.
        if (!value.isValid() || value.isNull())
            continue;
        switch (kindOfKey(key)) {
        case Kind::Boolean:
            values.insert(key, value.toBool());
            break;
        case Kind::Int32:
            values.insert(key, value.toLongLong());
            break;
        case Kind::Double:
            values.insert(key, value.toDouble());
            break;
        case Kind::String:
            values.insert(key, value.toString());
            break;
        }
    }
    return values;
}

bool AMSyncable::setSyncableValue(ManagedObject* object, const QString& key, const QJsonValue& value) const {
    // The key check comes before kindOfKey, which has a fallback kind and would give an unknown
    // key a type as well.
    if (!object || !syncablePropertyKeys().contains(key))
        return false;
    switch (kindOfKey(key)) {
    case Kind::Boolean:
        if (!value.isBool())
            return false;
        object->setValue(key, value.toBool());
        return true;
    case Kind::Int32: {
        // NaN has to be stopped here: it would pass through the clamp unchanged, and converting it
        // to an integer is undefined.
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            return false;
        // A position is never negative; a rank keeps its sign. Both fit 32 bits.
        const double low =
            key == QLatin1String("position") ? 0.0 : double(std::numeric_limits<qint32>::min());
        // Clamping comes before the cast because converting an out-of-range double is undefined.
        // The fraction is cut towards zero: -3.7 gives -3 for a rank and 0 for a position, and
        // 3000000000 gives 2147483647 for both.
        const double clamped =
            std::clamp(std::trunc(value.toDouble()), low, double(std::numeric_limits<qint32>::max()));
        object->setValue(key, qint32(clamped));
        return true;
    }
    case Kind::Double: {
        if (!value.isDouble() || !std::isfinite(value.toDouble()))
            return false;
        // Fractions are kept and negatives become 0: 12.5 stays 12.5, -2.5 is stored as 0.
        object->setValue(key, std::max(0.0, value.toDouble()));
        return true;
    }
    case Kind::String:
        if (!value.isString())
            return false;
        object->setValue(key, value.toString());
        return true;
    }
    return false;
}
