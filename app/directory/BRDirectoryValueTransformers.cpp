/*
 * Turns a directory entry, held as a string-keyed map, into the two texts its row shows. Each
 * transformer unwraps the variant into a map and hands it to a static function, which can also be
 * called directly without the registry. A value that is not a map becomes an empty one, giving an
 * empty subtitle and the title "0. ".
 */
#include "BRDirectoryValueTransformers.h"

QString BRDirectorySubtitleValueTransformer::subtitleOfEntry(const QVariantMap& entry) {
    const QVariant subtitle = entry.value(QStringLiteral("subtitle"));
    // A JSON null arrives as a valid variant that is null, so isValid alone would let it through.
    if (subtitle.isValid() && !subtitle.isNull())
        return subtitle.toString();
    return entry.value(QStringLiteral("summary")).toString();
}

QVariant BRDirectorySubtitleValueTransformer::transformedValue(const QVariant& value) const {
    return subtitleOfEntry(value.toMap());
}

QString BRDirectoryTitleValueTransformer::titleOfEntry(const QVariantMap& entry) {
    // The title goes in last, so a "%1" inside it stays as text.
    return QStringLiteral("%1. %2")
        .arg(entry.value(QStringLiteral("index")).toLongLong())
        .arg(entry.value(QStringLiteral("title")).toString());
}

QVariant BRDirectoryTitleValueTransformer::transformedValue(const QVariant& value) const {
    return titleOfEntry(value.toMap());
}

void BRRegisterDirectoryValueTransformers() {
    ValueTransformer::setValueTransformer(std::make_shared<BRDirectorySubtitleValueTransformer>(),
                                          QStringLiteral("BRDirectorySubtitleValueTransformer"));
    ValueTransformer::setValueTransformer(std::make_shared<BRDirectoryTitleValueTransformer>(),
                                          QStringLiteral("BRDirectoryTitleValueTransformer"));
}
