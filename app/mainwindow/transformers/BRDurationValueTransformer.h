#pragma once

#include "ValueTransformer.h"

#include <optional>

// A listening time in words: "45 sec", "50 min", "2 h", "1 h 30 min". Input: an episode (its
// duration) or a number of seconds; anything else, and less than a second, gives none.
class BRDurationValueTransformer : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;

    // The words for a whole number of seconds; none below 1.
    static QVariant textForSeconds(qint64 seconds);

    // The integer value of a number; none for other values (strings included).
    static std::optional<qint64> integerValue(const QVariant& value);
};
