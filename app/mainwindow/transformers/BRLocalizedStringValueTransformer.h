#pragma once

#include "ValueTransformer.h"

// An English text to its translation; going back leaves the text as it is.
class BRLocalizedStringValueTransformer : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant& value) const override { return value; }
};
