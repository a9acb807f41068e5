/*
 * Turns an episode or a plain number of seconds into a short translated text. An episode supplies
 * its own duration, other input must pass the numeric type check, and both routes end in the same
 * wording function, which picks units by size.
 */
#include "BRDurationValueTransformer.h"

#include "BRCleanEpisodeTitleValueTransformer.h"
#include "CDEpisode.h"
#include "FormattedText.h"
#include "Localization.h"

namespace {

QString filled(const QString& englishFormat, const QVariantList& arguments) {
    return FormattedText::format(englishFormat, ls(englishFormat), arguments);
}

} // namespace

std::optional<qint64> BRDurationValueTransformer::integerValue(const QVariant& value) {
    // The type is checked first because toLongLong would also parse a string of digits, and
    // strings must give none.
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Bool:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        // Fractions are cut, not rounded: 59.9 becomes 59 and reads as seconds.
        return qint64(value.toDouble());
    default:
        return std::nullopt;
    }
}

QVariant BRDurationValueTransformer::textForSeconds(qint64 seconds) {
    if (seconds < 1)
        return {};
    if (seconds < 60)
        return filled(QStringLiteral("%d sec"), {seconds});
    // The remainder drops whole hours: 5400 seconds are 90 minutes, so 30 here and 1 hour below,
    // giving "1 h 30 min".
    const qint64 minutes = (seconds / 60) % 60;
    if (seconds < 3600)
        return filled(QStringLiteral("%d min"), {minutes});
    const qint64 hours = seconds / 3600;
    // Leftover seconds are ignored, so 7230 reads "2 h".
    if (minutes == 0)
        return filled(QStringLiteral("%d h"), {hours});
    return filled(QStringLiteral("%d h %d min"), {hours, minutes});
}

QVariant BRDurationValueTransformer::transformedValue(const QVariant& value) const {
    if (CDEpisode* episode = BRCleanEpisodeTitleValueTransformer::episodeOf(value))
        return textForSeconds(episode->duration());
    const std::optional<qint64> seconds = integerValue(value);
    return seconds ? textForSeconds(*seconds) : QVariant();
}
