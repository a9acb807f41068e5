/*
 * Shows a zero-based chapter index counted from one, with missing input giving "1.".
 */
#include "BRPlaybackChapterIndexValueTransformer.h"

#include "BRPlaybackDurationValueTransformer.h"

QVariant BRPlaybackChapterIndexValueTransformer::transformedValue(const QVariant& value) const {
    return QStringLiteral("%1.").arg(BRPlaybackDurationValueTransformer::integerInput(value) + 1);
}
