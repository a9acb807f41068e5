/*
 * Words a date by its distance from now, testing the narrowest case first: today, yesterday,
 * recent, then everything older. Calendar days are compared in the configured time zone, while the
 * recent test counts elapsed seconds.
 */
#include "BRPubdateValueTransformer.h"

#include "Localization.h"

BRPubdateValueTransformer::BRPubdateValueTransformer()
    : BRPubdateValueTransformer(QLocale(), QLocale(localizedLocaleIdentifier())) {}

BRPubdateValueTransformer::BRPubdateValueTransformer(const QLocale& dateLocale, const QLocale& weekdayLocale)
    : m_dateLocale(dateLocale), m_weekdayLocale(weekdayLocale), m_timeZone(QTimeZone::systemTimeZone()),
      m_now([] { return QDateTime::currentDateTime(); }) {}

QVariant BRPubdateValueTransformer::transformedValue(const QVariant& value) const {
    if (value.isNull() || !value.canConvert<QDateTime>())
        return {};
    const QDateTime date = value.toDateTime();
    if (!date.isValid())
        return {};
    // The clock is read once so that all the tests below use the same moment.
    const QDateTime now = m_now();
    const QDateTime yesterday = now.addSecs(-86400);
    const QDate day = date.toTimeZone(m_timeZone).date();
    if (day == now.toTimeZone(m_timeZone).date())
        return ls(QStringLiteral("Today"));
    if (day == yesterday.toTimeZone(m_timeZone).date())
        return ls(QStringLiteral("Yesterday"));
    // Dates ahead count as recent too.
    if (date.secsTo(now) < 518400)
        return m_weekdayLocale.dayName(day.dayOfWeek(), QLocale::LongFormat);
    return m_dateLocale.toString(day, QLocale::ShortFormat);
}
