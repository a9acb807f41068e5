#pragma once

#include "ValueTransformer.h"

// A feed's number of episodes in words: "No Episodes", "1 Episode", "12 Episodes".
class BRSubscriptionEpisodesCountTransformer : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;
};
