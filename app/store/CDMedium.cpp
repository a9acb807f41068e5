/*
 * Links a medium to its episode, derives its identifier and offers the file URL to key-value
 * access as "fileURL", leaving other keys to CDBase.
 */
#include "CDMedium.h"

#include "CDEpisode.h"
#include "HVString.h"

CDEpisode* CDMedium::episode() const {
    return static_cast<CDEpisode*>(toOne(Episode));
}
void CDMedium::setEpisode(CDEpisode* episode) {
    setToOne(Episode, episode);
}

QString CDMedium::designatedUID() const {
    const QVariant stored = attributeValue(FileURL_);
    // Without a stored URL each call makes a different identifier, so a caller that needs a stable
    // one must keep the result.
    return stored.isValid() ? MD5Hash(stored.toString()) : newUUIDString();
}

QVariant CDMedium::valueForUndefinedKey(const QString& key) const {
    if (key == QLatin1String("fileURL")) {
        const Url url = fileURL();
        return url.isEmpty() ? QVariant() : QVariant::fromValue(url);
    }
    return CDBase::valueForUndefinedKey(key);
}

bool CDMedium::setValueForUndefinedKey(const QString& key, const QVariant& value) {
    if (key != QLatin1String("fileURL"))
        return CDBase::setValueForUndefinedKey(key, value);
    // A Url is taken as it is; other values go through their string form.
    setFileURL(value.typeId() == qMetaTypeId<Url>() ? value.value<Url>() : Url(value.toString()));
    return true;
}
