#pragma once

#include "ValueTransformer.h"

// A zero-based chapter index as its number in the list: 0 gives "1.".
class BRPlaybackChapterIndexValueTransformer : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;
};
