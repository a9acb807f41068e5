#pragma once

#include "ValueTransformer.h"

// The listening time an episode has left (its duration less its position), worded by the
// transformer registered as "BRDurationValueTransformer"; none below a second. A value that is
// not an episode gives "err".
class BRRemainingDurationValueTransformer : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;
};
