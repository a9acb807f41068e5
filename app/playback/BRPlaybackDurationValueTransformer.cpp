/*
 * Reduces a variant to whole seconds and splits them by 60 and 3600 into a clock text: 3661 gives
 * "1:01:01" and 59 gives "0:59".
 */
#include "BRPlaybackDurationValueTransformer.h"

#include <cmath>
#include <limits>

qint64 BRPlaybackDurationValueTransformer::integerInput(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = value.toDouble();
        // The largest qint64 rounds up to 2^63 as a double, so >= also refuses that value, whose
        // conversion would be undefined.
        if (!std::isfinite(number) || std::fabs(number) >= double(std::numeric_limits<qint64>::max()))
            return 0;
        return qint64(std::trunc(number));
    }
    case QMetaType::QString: {
        // A string's integer value reads its leading number.
        bool ok = false;
        // Text goes through the double case, so "12.7" gives 12.
        const double number = value.toString().trimmed().toDouble(&ok);
        return ok ? integerInput(QVariant(number)) : 0;
    }
    default: {
        bool ok = false;
        const qint64 number = value.toLongLong(&ok);
        return ok ? number : 0;
    }
    }
}

QVariant BRPlaybackDurationValueTransformer::transformedValue(const QVariant& value) const {
    const qint64 n = integerInput(value);
    const QChar zero(u'0');
    if (n <= 3600)
        return QStringLiteral("%1:%2").arg(n / 60).arg(n % 60, 2, 10, zero);
    return QStringLiteral("%1:%2:%3").arg(n / 3600).arg((n / 60) % 60, 2, 10, zero).arg(n % 60, 2, 10, zero);
}
