#pragma once

#include "ValueTransformer.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <functional>

// A publication date as a short relative text: "Today", "Yesterday", the weekday name within
// the last six days (and for dates ahead), else the short date.
class BRPubdateValueTransformer : public ValueTransformer {
public:
    // Weekday names in the locale the string table names under "kLocale"; short dates in the
    // user's locale.
    BRPubdateValueTransformer();
    BRPubdateValueTransformer(const QLocale& dateLocale, const QLocale& weekdayLocale);

    QVariant transformedValue(const QVariant& value) const override;

    // For tests: a fixed clock and time zone (the defaults are the system's).
    void setCurrentDateProvider(std::function<QDateTime()> provider) { m_now = std::move(provider); }
    void setTimeZone(const QTimeZone& zone) { m_timeZone = zone; }

private:
    QLocale m_dateLocale;
    QLocale m_weekdayLocale;
    QTimeZone m_timeZone;
    std::function<QDateTime()> m_now;
};
