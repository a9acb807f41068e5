/*
 * Turns a value holding an episode into its title with the feed's title removed. The unwrapping
 * step is static because the duration transformers use it too.
 */
#include "BRCleanEpisodeTitleValueTransformer.h"

#include "CDEpisode.h"
#include "CDFeed.h"

CDEpisode* BRCleanEpisodeTitleValueTransformer::episodeOf(const QVariant& value) {
    // Values of other kinds end here, and the cast below turns stored objects of other classes
    // into null.
    if (!value.canConvert<ManagedObject*>())
        return nullptr;
    return dynamic_cast<CDEpisode*>(value.value<ManagedObject*>());
}

QVariant BRCleanEpisodeTitleValueTransformer::transformedValue(const QVariant& value) const {
    CDEpisode* episode = episodeOf(value);
    if (!episode)
        return {};
    CDFeed* feed = episode->feed();
    return episode->cleanTitleUsingFeedTitle(feed ? feed->title() : QString());
}
