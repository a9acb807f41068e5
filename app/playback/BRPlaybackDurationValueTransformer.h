#pragma once

#include "ValueTransformer.h"

// Seconds as a chapter length: "m:ss" up to an hour (3600 gives "60:00"), "h:mm:ss" above it.
class BRPlaybackDurationValueTransformer : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;

    // The input's integer value, truncated; a missing or non-numeric input counts as 0.
    static qint64 integerInput(const QVariant& value);
};
