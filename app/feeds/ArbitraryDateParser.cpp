#include "ArbitraryDateParser.h"

#include "BRParserString.h"

#include <QDate>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>

namespace {

// Components beyond this size are no date; keeping every value below it also keeps the sums far
// inside 64 bits.
constexpr qint64 kLargestComponent = 1'000'000'000;
// 9999-12-31 23:59:59 UTC: the last instant a date value can hold.
constexpr double kLatestInstant = 253402300799.0;
// Marks a numeric date that named no day (all parts 0, or a year the calendar cannot hold): it
// makes the whole text give no date, as a date long before 1970 would.
constexpr qint64 kNoDay = -(qint64(1) << 50);
// Kind 0 tokens are split at a zone suffix and read again; real dates never need long tokens, and
// the bound keeps hostile words from recursing deeply.
constexpr int kLongestSplitToken = 64;
// Each split leaves a shorter word, so real dates stay a few levels deep.
constexpr int kDeepestNesting = 16;

struct ZoneRow {
    int seconds;
    const char* names;
};

const ZoneRow kZoneRows[] = {
    {-43200, "Y"},
    {-39600, "NUT SST X"},
    {-36000, "W HAST CKT TAHT"},
    {-32400, "AKST GAMT HADT HNY MART V"},
    {-28800, "AKDT HAY HNP PST PT U"},
    {-25200, "HAP HNR MST PDT T"},
    {-21600, "CST EAST GALT HAR HNC MDT S"},
    {-18000, "COT EASST ECT EST ET HAC HNE PET R"},
    {-14400, "AMT AST BOT CDT CLT EDT FKT GYT HAE HLV HNA PYT Q VET"},
    {-10800, "ADT AMST ART BRT CLST FKST GFT HAA HNT NST P PMST PYST SRT UYT WGT"},
    {-7200, "BRST FNT HAT NDT O PMDT UYST WGST"},
    {-3600, "AZOT CVT EGT N"},
    {0, "AZOST EGST GMT WET WT Z"},
    {3600, "A BST CET WAT WEST WST"},
    {7200, "B CAT CEST EET IST SAST WAST"},
    {10800, "C EAT EEST IDT IRST MSK"},
    {14400, "AZT D GET GST IRDT KUYT MSD MUT RET SAMT SCT"},
    {16200, "AFT"},
    {18000, "AQTT AZST E MAWT MVT PKT TFT TJT TMT UZT YEKT"},
    {20700, "NPT"},
    {21600, "ALMT BTT CCT F IOT KGT MMT NOVT OMST YEKST"},
    {25200, "CXT DAVT G HOVT ICT KRAT NOVST OMSST WIB"},
    {28800, "BNT CAST H HKT IRKT KRAST MYT PHT SGT ULAT WITA"},
    {32400, "I IRKST JST KST PWT TLT WDT WIT YAKT"},
    {36000, "K YAPT PGT VLAT YAKST"},
    {39600, "L LHDT MAGT NCT NFT PONT SBT VLAST VUT"},
    {43200, "ANAST ANAT FJT GILT M MAGST MHT NZST PETST PETT TVT WFT"},
    {45900, "CHAST"},
    {46800, "FJST NZDT PHOT TKT"},
    {49500, "CHADT"},
    {50400, "LINT"},
    {37800, "LHST"},
};

struct MonthRow {
    int month;
    const char16_t* words;
};

const MonthRow kMonthRows[] = {
    {1, u"jan january januar janvier enero 1月"},
    {2, u"feb february februar fév février febuary 2月"},
    {3, u"mar march mär mrz märz mars marzo mrt 3月"},
    {4, u"apr april avr avril abr 4月"},
    {5, u"may mai mayo 5月"},
    {6, u"jun june juni jui juin 6月"},
    {7, u"jul july juli juil juillet ju1 7月"},
    {8, u"aug august août agosto 8月"},
    {9, u"sep september sept septembre set 9月"},
    {10, u"oct october okt oktober octobre 10月"},
    {11, u"nov november novembre 11月"},
    {12, u"dec december dez dezember déc décembre dic 12月"},
};

inline bool isAsciiDigit(QChar c) {
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// True when every character is a digit or one of the extra characters, and (when given) the
// required character occurs.
bool onlyDigitsAnd(QStringView token, QStringView extra, QChar required) {
    bool found = required.isNull();
    for (QChar c : token) {
        if (isAsciiDigit(c))
            continue;
        if (!extra.contains(c))
            return false;
        if (c == required)
            found = true;
    }
    return found;
}

// A date or time component: the leading integer, capped at the component limit; a larger
// value sets the overflow flag, which stays set.
qint64 componentInteger(QStringView text, bool& overflow, int* digitCount = nullptr) {
    bool capped = false;
    const qint64 value = leadingInteger(text, kLargestComponent, &capped, digitCount);
    overflow = overflow || capped;
    return value;
}

qint64 floorDiv(qint64 a, qint64 b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Seconds since 1970 of the start of a day in UTC. Out-of-range months and days carry over as the
// Gregorian calendar does (month 13 is January of the next year, day 0 the last of the month
// before). kNoDay when the calendar cannot hold the year.
qint64 utcDayStart(qint64 year, qint64 month, qint64 day) {
    year += floorDiv(month - 1, 12);
    month = month - 12 * floorDiv(month - 1, 12);
    if (year == 0 || year > 2 * kLargestComponent || year < -2 * kLargestComponent)
        return kNoDay;
    const QDate first(int(year), int(month), 1);
    if (!first.isValid())
        return kNoDay;
    return (first.toJulianDay() + day - 1 - 2440588) * 86400;
}

int currentYear() {
    return QDate::currentDate().year();
}

QList<QStringView> splitView(QStringView text, const std::function<bool(QChar)>& isSeparator) {
    QList<QStringView> parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isSeparator(text[i])) {
            parts.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

QStringView trimmedToken(QStringView token) {
    auto isTrim = [](QChar c) { return c == u',' || c == u'.' || c == u';' || c == u'"'; };
    qsizetype b = 0, e = token.size();
    while (b < e && isTrim(token[b]))
        ++b;
    while (e > b && isTrim(token[e - 1]))
        --e;
    return token.mid(b, e - b);
}

} // namespace

ArbitraryDateParser::ArbitraryDateParser() {
    for (const ZoneRow& row : kZoneRows)
        for (const QString& name : QString::fromLatin1(row.names).split(u' ', Qt::SkipEmptyParts))
            m_timezoneValues.insert(name, row.seconds);
    m_timezoneKeysLongestFirst.assign(m_timezoneValues.keyBegin(), m_timezoneValues.keyEnd());
    // Several keys can end the same token ("CEST", "EST", "T"): the longest one is the zone.
    std::sort(m_timezoneKeysLongestFirst.begin(), m_timezoneKeysLongestFirst.end(),
              [](const QString& a, const QString& b) {
                  return a.size() != b.size() ? a.size() > b.size() : a < b;
              });

    for (const MonthRow& row : kMonthRows)
        for (const QString& word : QString::fromUtf16(row.words).split(u' ', Qt::SkipEmptyParts))
            m_monthTokens.insert(word, row.month);

    for (int day = 1; day <= 31; ++day) {
        const char* suffix = "th";
        if (day % 10 == 1 && day != 11)
            suffix = "st";
        else if (day % 10 == 2 && day != 12)
            suffix = "nd";
        else if (day % 10 == 3 && day != 13)
            suffix = "rd";
        m_dayTokens.insert(QString::number(day) + QLatin1String(suffix), day);
    }
}

ArbitraryDateParser& ArbitraryDateParser::sharedInstance() {
    // Lives until the process ends; readers on worker threads may still use it during shutdown.
    static ArbitraryDateParser* instance = new ArbitraryDateParser;
    return *instance;
}

QDateTime ArbitraryDateParser::dateFromString(const QString& text) {
    return instant(text, true);
}

QDateTime ArbitraryDateParser::dateFromTokens(const QString& text) {
    return instant(text, false);
}

QDateTime ArbitraryDateParser::instant(QStringView view, bool shortcut) {
    auto isSeparator = [](QChar c) { return c.isSpace() || c == u','; };
    qsizetype b = 0, e = view.size();
    while (b < e && isSeparator(view[b]))
        ++b;
    while (e > b && isSeparator(view[e - 1]))
        --e;
    view = view.mid(b, e - b);
    double seconds = 0;
    // The tables never change after construction: the shortcut needs no lock.
    if (!shortcut || !secondsOfCommonForm(view, &seconds)) {
        QMutexLocker locker(&m_lock);
        const QList<QStringView> tokens = splitView(view, isSeparator);
        bool overflow = false;
        seconds = timeIntervalSince1970ForTokens(tokens, 0, overflow);
        if (overflow)
            return {};
    }
    if (!(seconds > 0) || seconds > kLatestInstant)
        return {};
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(seconds * 1000.0)), Qt::UTC);
}

// The form nearly every RSS feed uses. Each piece is restricted to what the token reading takes
// the same way: an English weekday (a word no table knows, so it changes nothing), a day 1 to 31
// (so it is never taken for a year), an English month abbreviation, a four-digit year, a time
// below 24 hours, and a zone of four signed digits or a name of the zone table.
bool ArbitraryDateParser::secondsOfCommonForm(QStringView text, double* seconds) const {
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto digit = [&](qsizetype at) {
        return at < n && isAsciiDigit(text[at]) ? text[at].unicode() - '0' : -1;
    };
    auto twoDigits = [&](qsizetype at) {
        const int a = digit(at), b = digit(at + 1);
        return a < 0 || b < 0 ? -1 : a * 10 + b;
    };
    static const char16_t* const weekdays[] = {u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat", u"Sun"};
    static const char16_t* const months[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                             u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
    if (n >= 5 && text[3] == u',' && text[4] == u' ') {
        bool known = false;
        for (const char16_t* day : weekdays)
            known = known || text.left(3) == QStringView(day);
        if (!known)
            return false;
        i = 5;
    }
    // Day.
    int day = digit(i);
    if (day < 0)
        return false;
    ++i;
    if (digit(i) >= 0)
        day = day * 10 + digit(i++);
    if (day < 1 || day > 31 || i >= n || text[i] != u' ')
        return false;
    ++i;
    // Month.
    if (i + 4 > n || text[i + 3] != u' ')
        return false;
    int month = 0;
    for (int m = 0; m < 12 && !month; ++m)
        if (text.mid(i, 3) == QStringView(months[m]))
            month = m + 1;
    if (!month)
        return false;
    i += 4;
    // Year.
    const int century = twoDigits(i), years = twoDigits(i + 2);
    if (century < 10 || years < 0 || i + 4 >= n || text[i + 4] != u' ')
        return false;
    i += 5;
    // Time.
    const int hours = twoDigits(i), minutes = twoDigits(i + 3);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || i + 5 > n || text[i + 2] != u':')
        return false;
    i += 5;
    int secs = 0;
    if (i < n && text[i] == u':') {
        secs = twoDigits(i + 1);
        if (secs < 0 || secs > 59)
            return false;
        i += 3;
    }
    if (i >= n || text[i] != u' ')
        return false;
    ++i;
    // Zone.
    const QStringView zone = text.mid(i);
    qint64 offset = 0;
    if (zone.size() == 5 && (zone[0] == u'+' || zone[0] == u'-')) {
        const int zoneHours = twoDigits(i + 1), zoneMinutes = twoDigits(i + 3);
        if (zoneHours < 0 || zoneMinutes < 0)
            return false;
        offset = qint64(zoneHours) * 3600 + qint64(zoneMinutes) * 60;
        if (zone[0] == u'-')
            offset = -offset;
    } else {
        if (zone.isEmpty() || zone.size() > 5)
            return false;
        for (QChar c : zone)
            if (c.unicode() < 'A' || c.unicode() > 'Z')
                return false;
        const auto found = m_timezoneValues.constFind(zone.toString());
        if (found == m_timezoneValues.cend())
            return false;
        offset = *found;
    }
    const qint64 date = utcDayStart(century * 100 + years, month, day);
    if (date == kNoDay)
        return false;
    *seconds = double(date) + double(hours * 3600 + minutes * 60 + secs) - double(offset);
    return true;
}

ArbitraryDateParser::TokenKind ArbitraryDateParser::typeForToken(QStringView token) const {
    if (token.isEmpty())
        return Unknown;
    // No zone key is longer than five letters and no word of the tables longer than nine, so
    // longer tokens skip the lookups (and their copies).
    if (token.size() <= 5 && m_timezoneValues.contains(token.toString().toUpper()))
        return ZoneAbbreviation;
    if (token[0] == u'+' || token[0] == u'-')
        return ZoneOffset;
    if (onlyDigitsAnd(token, u":.", u':'))
        return TimeOfDay;
    if (onlyDigitsAnd(token, u"-", u'-'))
        return DashDate;
    if (onlyDigitsAnd(token, u"/", u'/'))
        return SlashDate;
    if (onlyDigitsAnd(token, u".", u'.'))
        return DotDate;
    if (onlyDigitsAnd(token, u"-:+T.", u'T'))
        return Iso8601;
    if (token.size() > 9)
        return onlyDigitsAnd(token, u"", QChar()) ? Number : Unknown;
    const QString lower = token.toString().toLower();
    if (lower == QLatin1String("pm") || lower == QLatin1String("p.m"))
        return PostMeridiem;
    if (m_monthTokens.contains(lower))
        return MonthWord;
    if (m_dayTokens.contains(lower))
        return OrdinalDay;
    if (onlyDigitsAnd(token, u"", QChar()))
        return Number;
    return Unknown;
}

qint64 ArbitraryDateParser::timeIntervalForTimezoneValue(QStringView token) const {
    QString digits = token.toString();
    digits.remove(u':');
    bool overflow = false;
    int count = 0;
    const qint64 v = componentInteger(digits, overflow, &count);
    if (overflow)
        return 0;
    // "+05" and "+5" name whole hours; longer forms are hours and minutes ("+1300" is 13 hours).
    if (count <= 2)
        return v * 3600;
    const qint64 hours = v / 100;
    return hours * 3600 + (v - hours * 100) * 60;
}

double ArbitraryDateParser::timeIntervalForTimeValue(QStringView token) const {
    const QList<QStringView> parts = splitView(token, [](QChar c) { return c == u':' || c == u'.'; });
    bool overflow = false;
    double result = 0;
    if (parts.size() == 2) {
        result =
            double(componentInteger(parts[0], overflow) * 3600 + componentInteger(parts[1], overflow) * 60);
    } else if (parts.size() >= 3) {
        result = double(componentInteger(parts[0], overflow) * 3600 +
                        componentInteger(parts[1], overflow) * 60 + componentInteger(parts[2], overflow));
        if (parts.size() >= 4) {
            // A fraction of a second: ".5" is half a second, ".250" a quarter.
            QString fraction = QStringLiteral("0.") + parts[3].toString();
            bool ok = false;
            const double value = fraction.toDouble(&ok);
            if (ok)
                result += value;
        }
    }
    if (overflow)
        return std::nan("");
    if (result >= 86400)
        result -= 86400;
    return result;
}

qint64 ArbitraryDateParser::dateIntervalSince1970ForDateString(QStringView token, QChar separator,
                                                               bool& overflow) const {
    const QList<QStringView> parts = token.split(separator);
    qint64 year = 0, a = 0, b = 0;
    if (parts.size() == 3) {
        if (parts[0].size() == 4) {
            year = componentInteger(parts[0], overflow);
            a = componentInteger(parts[2], overflow);
            b = componentInteger(parts[1], overflow);
        } else if (parts[2].size() == 4) {
            year = componentInteger(parts[2], overflow);
            a = componentInteger(parts[0], overflow);
            b = componentInteger(parts[1], overflow);
        } else if (parts[2].size() == 2) {
            a = componentInteger(parts[0], overflow);
            b = componentInteger(parts[1], overflow);
            const qint64 third = componentInteger(parts[2], overflow);
            year = third <= 31 ? third + 2000 : third + 1900;
        }
    } else if (parts.size() == 2) {
        // A four-digit part makes it a year and a month ("2013-05", "05/2013"): its first day.
        if (parts[0].size() == 4 || parts[1].size() == 4) {
            const bool yearFirst = parts[0].size() == 4;
            year = componentInteger(parts[yearFirst ? 0 : 1], overflow);
            const qint64 monthOfYear = componentInteger(parts[yearFirst ? 1 : 0], overflow);
            if (monthOfYear < 1 || monthOfYear > 12)
                return kNoDay;
            return utcDayStart(year, monthOfYear, 1);
        }
        a = componentInteger(parts[0], overflow);
        b = componentInteger(parts[1], overflow);
        year = currentYear();
    }
    qint64 month = 0, day = 0;
    if (b <= 12) {
        month = b;
        day = a;
    } else if (a <= 12) {
        month = a;
        day = b;
    } else {
        month = b;
        day = a;
    }
    if (year == 0 && month == 0 && day == 0)
        return kNoDay;
    return utcDayStart(year, month, day);
}

double ArbitraryDateParser::timeIntervalSince1970ForTokens(const QList<QStringView>& tokens, int depth,
                                                           bool& overflow) const {
    double date = 0;
    double timeOfDay = 0;
    qint64 zoneOffset = 0;
    qint64 month = 0;
    bool postMeridiem = false;
    QList<qint64> numbers;

    for (QStringView rawToken : tokens) {
        const QStringView token = trimmedToken(rawToken);
        if (token.isEmpty())
            continue;
        switch (typeForToken(token)) {
        case ZoneAbbreviation:
            zoneOffset = m_timezoneValues.value(token.toString().toUpper());
            break;
        case ZoneOffset:
            zoneOffset = timeIntervalForTimezoneValue(token);
            break;
        case TimeOfDay: {
            const double value = timeIntervalForTimeValue(token);
            if (std::isnan(value))
                overflow = true;
            else
                timeOfDay = value;
            break;
        }
        case DashDate:
            date = double(dateIntervalSince1970ForDateString(token, u'-', overflow));
            break;
        case SlashDate:
            date = double(dateIntervalSince1970ForDateString(token, u'/', overflow));
            break;
        case DotDate:
            date = double(dateIntervalSince1970ForDateString(token, u'.', overflow));
            break;
        case Iso8601: {
            QList<QStringView> parts;
            for (QStringView part : splitView(token, [](QChar c) { return c == u'T' || c == u'Z'; })) {
                const bool timeLike = onlyDigitsAnd(part, u":+-.", QChar()) && part.contains(u':');
                qsizetype sign = -1;
                if (timeLike) {
                    for (qsizetype i = 0; i < part.size(); ++i)
                        if (part[i] == u'+' || part[i] == u'-') {
                            sign = i;
                            break;
                        }
                }
                if (sign < 0) {
                    parts.append(part);
                } else {
                    parts.append(part.left(sign));
                    parts.append(part.mid(sign));
                }
            }
            date = timeIntervalSince1970ForTokens(parts, depth + 1, overflow);
            // An unreadable ISO text must not turn into an instant of 1970 with the time added.
            if (date < 0)
                date = double(kNoDay);
            break;
        }
        case PostMeridiem:
            postMeridiem = true;
            break;
        case MonthWord:
            month = m_monthTokens.value(token.toString().toLower());
            break;
        case OrdinalDay:
            numbers.append(m_dayTokens.value(token.toString().toLower()));
            break;
        case Number:
            numbers.append(componentInteger(token, overflow));
            break;
        case Unknown: {
            if (rawToken.size() > kLongestSplitToken)
                break;
            if (depth >= kDeepestNesting)
                break;
            // Split the text that was searched: upper case can be longer than the word ("ß" is
            // "SS"), and a split by the word's own lengths would hand the whole word back.
            const QString upper = rawToken.toString().toUpper();
            const QStringView searched(upper);
            for (const QString& key : m_timezoneKeysLongestFirst) {
                if (key.size() >= searched.size() || !searched.endsWith(key))
                    continue;
                const QStringView before = searched.left(searched.size() - key.size());
                // A time with its zone written on ("10:00:00Z", "10:00PST").
                if (typeForToken(before) == TimeOfDay) {
                    const double value = timeIntervalForTimeValue(before);
                    if (std::isnan(value)) {
                        overflow = true;
                    } else {
                        timeOfDay = value;
                        zoneOffset = m_timezoneValues.value(key);
                    }
                    break;
                }
                const QList<QStringView> pair{before, searched.right(key.size())};
                const double nested = timeIntervalSince1970ForTokens(pair, depth + 1, overflow);
                if (nested >= 0)
                    date = nested;
                break;
            }
            break;
        }
        }
    }

    // "12:30 pm" is already past noon.
    if (postMeridiem && timeOfDay < 43200)
        timeOfDay += 43200;

    if (date == 0 && month >= 1 && !numbers.isEmpty()) {
        const qint64 v = numbers[0];
        qint64 year = 0, day = 0;
        if (numbers.size() >= 2) {
            const qint64 u = numbers[1];
            if (v > 31) {
                year = v;
                day = u;
            } else {
                year = u;
                day = v;
            }
            if (year <= 31)
                year += 2000;
            else if (year <= 99)
                year += 1900;
        } else if (v > 31) {
            // "May 2013": a number that cannot be a day is the year.
            year = v;
            day = 1;
        } else {
            day = v;
            year = currentYear();
        }
        date = double(utcDayStart(year, month, day));
    } else if (date == 0 && month == 0 && numbers.size() >= 3) {
        date = double(utcDayStart(numbers[2], numbers[1], numbers[0]));
    }

    if (date == 0)
        return -1;
    return date + timeOfDay - double(zoneOffset);
}
