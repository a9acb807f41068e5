/*
 * Words a count by its size: a value without an integer gives an empty QVariant, zero and negative
 * counts read as none, and from two on the number goes through the plural format.
 */
#include "BRSubscriptionEpisodesCountTransformer.h"

#include "BRDurationValueTransformer.h"
#include "FormattedText.h"
#include "Localization.h"

QVariant BRSubscriptionEpisodesCountTransformer::transformedValue(const QVariant& value) const {
    const std::optional<qint64> count = BRDurationValueTransformer::integerValue(value);
    if (!count)
        return {};
    if (*count < 1)
        return ls(QStringLiteral("No Episodes"));
    if (*count == 1)
        return ls(QStringLiteral("1 Episode"));
    const QString format = QStringLiteral("%ld Episodes");
    return FormattedText::format(format, ls(format), {*count});
}
