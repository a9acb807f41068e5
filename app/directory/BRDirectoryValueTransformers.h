#pragma once

#include "ValueTransformer.h"

#include <QVariantMap>

// The row texts of a directory entry: its subtitle ("subtitle" unless missing or null, else
// "summary") and its ranked title ("3. Title").
class BRDirectorySubtitleValueTransformer : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;
    static QString subtitleOfEntry(const QVariantMap& entry);
};

class BRDirectoryTitleValueTransformer : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;
    static QString titleOfEntry(const QVariantMap& entry);
};

// Registers both under their class names.
void BRRegisterDirectoryValueTransformers();
