/*
 * Translates string values through the string table and passes other non-null values through
 * unchanged.
 */
#include "BRLocalizedStringValueTransformer.h"

#include "Localization.h"

QVariant BRLocalizedStringValueTransformer::transformedValue(const QVariant& value) const {
    if (value.typeId() != QMetaType::QString)
        return value.isNull() ? QVariant() : value;
    return ls(value.toString());
}
