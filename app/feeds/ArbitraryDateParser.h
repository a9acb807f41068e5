#pragma once

#include <QDateTime>
#include <QHash>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <vector>

// Reads the free-text dates found in feeds and media tags. It does not match whole patterns: the
// text is cut into tokens, each token is classified on its own (zone, time, numeric date, ISO 8601,
// month word, ordinal, number ...) and the pieces are combined at the end. Missing parts take
// defaults (midnight, UTC, the current year). Anything on or before 1970-01-01 gives no date.
//
// The tables are built once; dateFromString() holds the instance's lock, so one instance can be
// shared by every feed reader of the process.
class ArbitraryDateParser {
public:
    enum TokenKind {
        Unknown = 0,
        ZoneAbbreviation = 1,
        ZoneOffset = 2,
        TimeOfDay = 3,
        DashDate = 4,
        SlashDate = 5,
        DotDate = 6,
        Iso8601 = 7,
        PostMeridiem = 8,
        MonthWord = 9,
        OrdinalDay = 10,
        Number = 11,
    };

    ArbitraryDateParser();
    ArbitraryDateParser(const ArbitraryDateParser&) = delete;
    ArbitraryDateParser& operator=(const ArbitraryDateParser&) = delete;

    // The instance every feed reader of the process shares; made on first use.
    static ArbitraryDateParser& sharedInstance();

    // The instant in UTC, or an invalid QDateTime when no date could be read.
    QDateTime dateFromString(const QString& text);
    // The same reading through the tokens alone, without the shortcut for the common RFC 822
    // form (tests compare the two).
    QDateTime dateFromTokens(const QString& text);

    // The pieces, public for tests.
    TokenKind typeForToken(QStringView token) const;
    qint64 timeIntervalForTimezoneValue(QStringView token) const;
    double timeIntervalForTimeValue(QStringView token) const;
    int zoneTableSize() const { return int(m_timezoneValues.size()); }
    int monthTableSize() const { return int(m_monthTokens.size()); }

private:
    struct Scan;
    // "[Www, ]DD Mmm YYYY HH:MM[:SS] zone" read directly, with the result the tokens would give;
    // false for any other text.
    bool secondsOfCommonForm(QStringView text, double* seconds) const;
    QDateTime instant(QStringView trimmedText, bool shortcut);
    double timeIntervalSince1970ForTokens(const QList<QStringView>& tokens, int depth, bool& overflow) const;
    qint64 dateIntervalSince1970ForDateString(QStringView token, QChar separator, bool& overflow) const;

    QHash<QString, int> m_timezoneValues;
    std::vector<QString> m_timezoneKeysLongestFirst;
    QHash<QString, int> m_monthTokens;
    QHash<QString, int> m_dayTokens;
    QRecursiveMutex m_lock;
};
