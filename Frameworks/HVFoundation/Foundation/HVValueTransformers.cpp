/*
 * Converts values for display, reading them leniently through QVariant.
 */
#include "HVValueTransformers.h"

#include <cmath>

QVariant HVTimecodeValueTransformer::transformedValue(const QVariant& value) const {
    bool ok = false;
    const double number = value.toDouble(&ok);
    // Text that is no number, NaN and infinity become 0, shown as "0:00"; casting the latter two
    // would be undefined.
    const qint64 seconds = ok && std::isfinite(number) ? qint64(number) : 0;
    const QChar zero(u'0');
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, zero);
    // 3725 gives 1, 62 % 60 = 2 and 5: "1:02:05".
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg((seconds / 60) % 60, 2, 10, zero)
        .arg(seconds % 60, 2, 10, zero);
}

QVariant HVUppercaseValueTransformer::transformedValue(const QVariant& value) const {
    if (value.isNull() || !value.canConvert<QString>())
        return {};
    return value.toString().toUpper();
}
