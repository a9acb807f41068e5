/*
 * Formats a count of seconds as hours, minutes and seconds, and supplies a shared fallback when no
 * transformer is registered under the class name.
 */
#include "BRTimecodeValueTransformer.h"

#include "BRPlaybackDurationValueTransformer.h"

const QString BRTimecodeValueTransformer::kName = QStringLiteral("BRTimecodeValueTransformer");

QVariant BRTimecodeValueTransformer::transformedValue(const QVariant& value) const {
    const qint64 n = BRPlaybackDurationValueTransformer::integerInput(value);
    const QChar zero(u'0');
    // Hours have no upper limit or padding: 3725 gives "1:02:05".
    return QStringLiteral("%1:%2:%3").arg(n / 3600).arg((n / 60) % 60, 2, 10, zero).arg(n % 60, 2, 10, zero);
}

ValueTransformer* BRTimecodeValueTransformer::registeredOrDefault() {
    if (ValueTransformer* registered = ValueTransformer::valueTransformerForName(kName))
        return registered;
    // Created on first use and shared by later callers, who must not delete it.
    static BRTimecodeValueTransformer fallback;
    return &fallback;
}
