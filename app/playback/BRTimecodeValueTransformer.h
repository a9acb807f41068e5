#pragma once

#include "ValueTransformer.h"

// Seconds as a time code, always "h:mm:ss": 59 gives "0:00:59". Registered at launch under
// its class name; the players fetch it by that name.
class BRTimecodeValueTransformer : public ValueTransformer {
public:
    static const QString kName; // "BRTimecodeValueTransformer"

    QVariant transformedValue(const QVariant& value) const override;

    // The registered transformer, or one of this class when none is registered (yet).
    static ValueTransformer* registeredOrDefault();
};
