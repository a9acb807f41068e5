/*
 * Lets key-based access read and write a bookmark's stored feed and image addresses as Url values,
 * under the names feedURL and imageURL; other keys go on to CDBase.
 */
#include "CDBookmark.h"

QVariant CDBookmark::valueForUndefinedKey(const QString& key) const {
    Url url;
    if (key == QLatin1String("feedURL"))
        url = feedURL();
    else if (key == QLatin1String("imageURL"))
        url = imageURL();
    else
        return CDBase::valueForUndefinedKey(key);
    return url.isEmpty() ? QVariant() : QVariant::fromValue(url);
}

bool CDBookmark::setValueForUndefinedKey(const QString& key, const QVariant& value) {
    // Converted before the key is checked; a key passed on to CDBase takes the original value
    // along, not this Url.
    const Url url = value.typeId() == qMetaTypeId<Url>() ? value.value<Url>() : Url(value.toString());
    if (key == QLatin1String("feedURL"))
        setFeedURL(url);
    else if (key == QLatin1String("imageURL"))
        setImageURL(url);
    else
        return CDBase::setValueForUndefinedKey(key, value);
    return true;
}
