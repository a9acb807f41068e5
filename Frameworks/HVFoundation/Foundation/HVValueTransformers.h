#pragma once

#include "ValueTransformer.h"

// Seconds (a number or a text, fractions cut off) as "m:ss" below an hour, else "h:mm:ss" with
// hours unbounded.
class HVTimecodeValueTransformer : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;
};

// A text in upper case; nothing stays nothing.
class HVUppercaseValueTransformer : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;
};
