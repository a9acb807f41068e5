/*
 * Forgiving readers for text taken from feeds: two case-insensitive matchers and a number reader
 * that takes what it can from the front of a string and reports no failure.
 */
#include "BRParserString.h"

bool isSetToTrue(const QString& text) {
    return text.compare(QLatin1String("yes"), Qt::CaseInsensitive) == 0 ||
           text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}

bool caseInsensitiveContainsStringInArray(const QString& text, const QStringList& strings) {
    for (const QString& s : strings)
        if (text.contains(s, Qt::CaseInsensitive))
            return true;
    return false;
}

qint64 leadingInteger(QStringView text, qint64 limit, bool* capped, int* digitCount) {
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    qint64 value = 0;
    int digits = 0;
    bool over = false;
    for (; i < text.size() && text[i].unicode() >= '0' && text[i].unicode() <= '9'; ++i, ++digits) {
        if (over)
            continue; // the rest of the digits are counted, not read
        value = value * 10 + (text[i].unicode() - '0');
        // With the default limit, clamping here keeps the next multiplication by ten far from
        // overflow. With a limit of 100, "1234" reads 1, 12, 123, is cut to 100, and the 4 is only
        // counted, so digits ends at 4.
        if (value > limit) {
            value = limit;
            over = true;
        }
    }
    // Written only when the limit was passed, so the caller has to start its flag at false.
    if (over && capped)
        *capped = true;
    if (digitCount)
        *digitCount = digits;
    return negative ? -value : value;
}
