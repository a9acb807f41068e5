/*
 * Derives an episode's identity hash, follows its relationships and lets key-based access use four
 * link names as Url values. The hash comes from the stored attribute or, failing that, from the
 * feed's source URL and the guid. designatedUID writes a computed hash to the attribute, while
 * objectHash leaves the episode unchanged.
 */
#include "CDEpisode.h"

#include "CDChapter.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "CDPlaylistEpisode.h"
#include "HVString.h"

namespace {
QVariant urlValue(const Url& url) {
    return url.isEmpty() ? QVariant() : QVariant::fromValue(url);
}
Url toUrl(const QVariant& v) {
    // Takes a Url as it is and reads any other value through its text.
    return v.typeId() == qMetaTypeId<Url>() ? v.value<Url>() : Url(v.toString());
}
} // namespace

// Null and empty parts differ: with guid "abc", a null source hashes "(null)abc" but an empty
// source hashes just "abc".
QString CDEpisode::computeObjectHash(const QString& sourceURLString, const QString& guid) {
    // A missing part is written the way string formatting writes a missing object.
    const QString missing = QStringLiteral("(null)");
    return MD5Hash((sourceURLString.isNull() ? missing : sourceURLString) + (guid.isNull() ? missing : guid));
}

QString CDEpisode::objectHash() const {
    const QVariant stored = attributeValue(ObjectHash);
    if (stored.isValid())
        return stored.toString();
    // An episode without a feed hashes as if the source URL were null, so the result changes once
    // a feed with a source URL is set.
    const CDFeed* f = feed();
    return computeObjectHash(f ? f->sourceURL_() : QString(), guid());
}

QString CDEpisode::designatedUID() {
    const QString hash = objectHash();
    // Once stored, the hash stays the same when the guid or the feed's source URL changes later.
    if (!attributeValue(ObjectHash).isValid())
        setObjectHash(hash);
    return hash;
}

QSet<QString> CDEpisode::keyPathesForValuesNotToBeLogged() {
    return {QStringLiteral("fulltext"), QStringLiteral("lastDownloaded")};
}

CDFeed* CDEpisode::feed() const {
    return static_cast<CDFeed*>(toOne(Feed));
}
QList<CDMedium*> CDEpisode::media() const {
    return toManyAs<CDMedium>(Media);
}

void CDEpisode::setMedia(const QList<CDMedium*>& media) {
    QList<ManagedObject*> objects;
    // A list of CDMedium pointers does not convert to a list of ManagedObject pointers, so they
    // are copied one by one.
    for (CDMedium* m : media)
        objects << m;
    setToMany(Media, objects);
}

void CDEpisode::addMedium(CDMedium* medium) {
    addToMany(Media, medium);
}
QList<CDChapter*> CDEpisode::chapters() const {
    return toManyAs<CDChapter>(Chapters);
}
void CDEpisode::addChapter(CDChapter* chapter) {
    addToMany(Chapters, chapter);
}
QList<CDPlaylistEpisode*> CDEpisode::playlistEpisodes() const {
    return toManyAs<CDPlaylistEpisode>(PlaylistEpisodes);
}

QVariant CDEpisode::valueForUndefinedKey(const QString& key) const {
    if (key == QLatin1String("imageURL"))
        return urlValue(imageURL());
    if (key == QLatin1String("linkURL"))
        return urlValue(linkURL());
    if (key == QLatin1String("paymentURL"))
        return urlValue(paymentURL());
    if (key == QLatin1String("deeplinkURL"))
        return urlValue(deeplinkURL());
    return CDBase::valueForUndefinedKey(key);
}

bool CDEpisode::setValueForUndefinedKey(const QString& key, const QVariant& value) {
    if (key == QLatin1String("imageURL"))
        setImageURL(toUrl(value));
    else if (key == QLatin1String("linkURL"))
        setLinkURL(toUrl(value));
    else if (key == QLatin1String("paymentURL"))
        setPaymentURL(toUrl(value));
    else if (key == QLatin1String("deeplinkURL"))
        setDeeplinkURL(toUrl(value));
    else
        return CDBase::setValueForUndefinedKey(key, value);
    return true;
}
