#include "CDBase.h"

#include <QUuid>

QString CDBase::newUUIDString() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

void CDBase::awakeFromInsert() {
    ManagedObject::awakeFromInsert();
    setUid(newUUIDString());
}

void CDBase::awakeFromFetch() {
    ManagedObject::awakeFromFetch();
    // A stored uid is never changed; one stored without gets one (saved by the next save).
    if (!attributeValue(UidAttribute).isValid())
        setUid(newUUIDString());
}

Url CDBase::urlAttribute(int index) const {
    const QVariant value = attributeValue(index);
    if (!value.isValid())
        return {};
    Url url(value.toString());
    return url.isValid() ? url : Url();
}

void CDBase::setUrlAttribute(int index, const Url& url) {
    setAttributeValue(index, url.isEmpty() ? QVariant() : QVariant(url.absoluteString()));
}
