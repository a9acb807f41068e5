/*
 * Handles a feed's relationships, key-based access and per-feed settings. A setting is read from
 * the feed's own CDFeedProperty row when there is one and otherwise from the shared UserDefaults.
 * The setters write only the row, creating it when needed, and a reset deletes rows so that reads
 * fall back to the defaults. Creating or resetting rows goes through the feed's object context.
 */
#include "CDFeed.h"

#include "CDCategory.h"
#include "CDEpisode.h"
#include "CDFeedProperty.h"
#include "HVString.h"
#include "ManagedObjectContext.h"
#include "UserDefaults.h"

namespace {
QVariant urlValue(const Url& url) {
    return url.isEmpty() ? QVariant() : QVariant::fromValue(url);
}
Url toUrl(const QVariant& v) {
    return v.typeId() == qMetaTypeId<Url>() ? v.value<Url>() : Url(v.toString());
}
} // namespace

QList<CDEpisode*> CDFeed::episodes() const {
    return toManyAs<CDEpisode>(Episodes);
}
void CDFeed::addEpisode(CDEpisode* episode) {
    addToMany(Episodes, episode);
}
void CDFeed::removeEpisode(CDEpisode* episode) {
    removeFromMany(Episodes, episode);
}
QList<CDCategory*> CDFeed::categories() const {
    return toManyAs<CDCategory>(Categories);
}

void CDFeed::setCategories(const QList<CDCategory*>& categories) {
    QList<ManagedObject*> objects;
    for (CDCategory* c : categories)
        objects << c;
    setToMany(Categories, objects);
}

QList<CDFeedProperty*> CDFeed::properties() const {
    return toManyAs<CDFeedProperty>(Properties);
}

QVariant CDFeed::valueForUndefinedKey(const QString& key) const {
    // Asked first, so a valid answer here hides the URL names below; an invalid one lets the
    // search go on to them and then to CDBase.
    if (const QVariant computed = behaviourValueForKey(key); computed.isValid())
        return computed;
    if (key == QLatin1String("sourceURL"))
        return urlValue(sourceURL());
    if (key == QLatin1String("imageURL"))
        return urlValue(imageURL());
    if (key == QLatin1String("linkURL"))
        return urlValue(linkURL());
    if (key == QLatin1String("paymentURL"))
        return urlValue(paymentURL());
    return CDBase::valueForUndefinedKey(key);
}

// Only the four URL names are handled here; a key that behaviourValueForKey computes for reading
// goes on to CDBase when written.
bool CDFeed::setValueForUndefinedKey(const QString& key, const QVariant& value) {
    if (key == QLatin1String("sourceURL"))
        setSourceURL(toUrl(value));
    else if (key == QLatin1String("imageURL"))
        setImageURL(toUrl(value));
    else if (key == QLatin1String("linkURL"))
        setLinkURL(toUrl(value));
    else if (key == QLatin1String("paymentURL"))
        setPaymentURL(toUrl(value));
    else
        return CDBase::setValueForUndefinedKey(key, value);
    return true;
}

// Computed anew at each call from the stored address text, so it changes when the source URL does.
QString CDFeed::designatedUID() const {
    return MD5Hash(sourceURL_());
}

QSet<QString> CDFeed::keyPathesForValuesNotToBeLogged() {
    return {QStringLiteral("lastUpdate")};
}

// ---- per-feed settings ----

CDFeedProperty* CDFeed::existingProperty(const QString& key) const {
    // The first row with the key answers.
    for (CDFeedProperty* p : properties())
        if (p->key() == key)
            return p;
    return nullptr;
}

// An existing row is returned whatever insertOnDemand says. Null means there is no row and either
// none was to be inserted or the feed has no context to insert into.
CDFeedProperty* CDFeed::propertyForKey(const QString& key, bool insertOnDemand) {
    if (CDFeedProperty* p = existingProperty(key))
        return p;
    if (!insertOnDemand || !managedObjectContext())
        return nullptr;
    auto* p = managedObjectContext()->insert<CDFeedProperty>(QStringLiteral("FeedProperty"));
    p->setKey(key);
    // Without this link the row would belong to no feed, and resetAllProperties on any feed with a
    // context would delete it.
    p->setFeed(this);
    return p;
}

// The row's presence decides, not its value: a row holding false wins over a default of true. The
// other typed getters follow the same rule.
bool CDFeed::boolForKey(const QString& key) const {
    if (const CDFeedProperty* p = existingProperty(key))
        return p->boolValue();
    return UserDefaults::standardUserDefaults().boolForKey(key);
}

qint64 CDFeed::integerForKey(const QString& key) const {
    if (const CDFeedProperty* p = existingProperty(key))
        return qint64(p->integerValue());
    return UserDefaults::standardUserDefaults().integerForKey(key);
}

QString CDFeed::stringForKey(const QString& key) const {
    if (const CDFeedProperty* p = existingProperty(key))
        return p->stringValue();
    return UserDefaults::standardUserDefaults().stringForKey(key);
}

double CDFeed::doubleForKey(const QString& key) const {
    if (const CDFeedProperty* p = existingProperty(key))
        return p->doubleValue();
    return UserDefaults::standardUserDefaults().doubleForKey(key);
}

// With neither a row nor a context there is nowhere to store the value, and the call does nothing;
// the other setters act alike.
void CDFeed::setBool(bool value, const QString& key) {
    if (CDFeedProperty* p = propertyForKey(key, true))
        p->setBoolValue(value);
}

void CDFeed::setInteger(qint64 value, const QString& key) {
    if (CDFeedProperty* p = propertyForKey(key, true))
        p->setIntegerValue(qint32(value));
}

void CDFeed::setString(const QString& value, const QString& key) {
    if (CDFeedProperty* p = propertyForKey(key, true))
        p->setStringValue(value);
}

void CDFeed::setDouble(double value, const QString& key) {
    if (CDFeedProperty* p = propertyForKey(key, true))
        p->setDoubleValue(value);
}

// Without a row the feed already reads the default, so nothing needs deleting.
void CDFeed::resetValueForKey(const QString& key) {
    if (CDFeedProperty* p = existingProperty(key))
        managedObjectContext()->deleteObject(p);
}

void CDFeed::resetAllProperties() {
    ManagedObjectContext* context = managedObjectContext();
    if (!context)
        return;
    // This feed's rows, and rows that belong to no feed at all.
    const auto rows = context->fetch<CDFeedProperty>(
        FetchRequest(QStringLiteral("FeedProperty"),
                     Predicate::fromFormat(QStringLiteral("feed == %@ OR feed == nil"), {this})));
    for (CDFeedProperty* p : rows)
        context->deleteObject(p);
    // properties() returns a list of its own, so removing rows from the relationship does not
    // disturb the loop.
    for (CDFeedProperty* p : properties())
        removeFromMany(Properties, p);
}

bool CDFeed::hasCustomProperties() const {
    // The rows' values are not compared: one that equals the default still makes this true.
    return !toMany(Properties).isEmpty();
}

// A key held by two rows appears twice.
QStringList CDFeed::propertyKeys() const {
    QStringList keys;
    for (CDFeedProperty* p : properties())
        keys << p->key();
    return keys;
}
