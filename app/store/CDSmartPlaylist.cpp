/*
 * Turns a smart list's definition from a map into JSON text and back, parsing the text anew on
 * each read because no decoded copy is kept.
 */
#include "CDSmartPlaylist.h"

#include "HVString.h"

#include <QJsonDocument>
#include <QJsonObject>

QVariantMap CDSmartPlaylist::smartPredicate() const {
    const QVariant text = attributeValue(SmartPredicate_);
    if (!text.isValid())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toString().toUtf8(), &error);
    // JSON that parses but is not an object, such as an array, counts as no definition too.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    return document.object().toVariantMap();
}

bool CDSmartPlaylist::hasSmartPredicate() const {
    return !smartPredicate().isEmpty();
}

void CDSmartPlaylist::setSmartPredicate(const QVariantMap& definition) {
    if (definition.isEmpty()) {
        setSmartPredicate_(QString());
        return;
    }
    setSmartPredicate_(QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap(definition)).toJson(QJsonDocument::Compact)));
}

QString CDSmartPlaylist::designatedUID() const {
    // Renaming the list changes this value.
    return MD5Hash(name());
}
