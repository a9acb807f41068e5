/*
 * Links a chapter to its episode and answers the key linkURL with a Url instead of the stored
 * string; other keys go to CDBase.
 */
#include "CDChapter.h"

#include "CDEpisode.h"

CDEpisode* CDChapter::episode() const {
    return static_cast<CDEpisode*>(toOne(Episode));
}
void CDChapter::setEpisode(CDEpisode* episode) {
    setToOne(Episode, episode);
}

QVariant CDChapter::valueForUndefinedKey(const QString& key) const {
    if (key == QLatin1String("linkURL")) {
        const Url url = linkURL();
        // Missing or invalid link text gives an empty Url, reported as an invalid QVariant so that
        // callers see no value.
        return url.isEmpty() ? QVariant() : QVariant::fromValue(url);
    }
    return CDBase::valueForUndefinedKey(key);
}

bool CDChapter::setValueForUndefinedKey(const QString& key, const QVariant& value) {
    if (key != QLatin1String("linkURL"))
        return CDBase::setValueForUndefinedKey(key, value);
    setLinkURL(value.typeId() == qMetaTypeId<Url>() ? value.value<Url>() : Url(value.toString()));
    return true;
}
