/*
 * Gives the listening time left in an episode, worded by the duration transformer.
 */
#include "BRRemainingDurationValueTransformer.h"

#include "BRCleanEpisodeTitleValueTransformer.h"
#include "BRDurationValueTransformer.h"
#include "CDEpisode.h"

QVariant BRRemainingDurationValueTransformer::transformedValue(const QVariant& value) const {
    if (!value.isValid() || value.isNull())
        return {};
    CDEpisode* episode = BRCleanEpisodeTitleValueTransformer::episodeOf(value);
    if (!episode)
        return QStringLiteral("err");
    // With a duration of 3600 and a position of 1800 this is 1800, read as "30 min"; at or past
    // the end it is below 1 and gives no text.
    const qint64 remaining = qint64(episode->duration()) - qint64(episode->position());
    // The transformer registered under this name is preferred; the static function serves when
    // none is found.
    if (ValueTransformer* duration =
            ValueTransformer::valueTransformerForName(QStringLiteral("BRDurationValueTransformer")))
        return duration->transformedValue(remaining);
    return BRDurationValueTransformer::textForSeconds(remaining);
}
