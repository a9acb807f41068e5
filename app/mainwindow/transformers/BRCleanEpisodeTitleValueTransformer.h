#pragma once

#include "ValueTransformer.h"

class CDEpisode;

// An episode's title without its feed's title (and "episode", "ep.") in front.
class BRCleanEpisodeTitleValueTransformer : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override;

    // The episode held by a value (a stored object of the Episode entity), or null.
    static CDEpisode* episodeOf(const QVariant& value);
};
