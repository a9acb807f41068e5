#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// Text tests the feed reader applies to element texts.

// True when the whole text equals "yes", "true" or "1", ignoring case; nothing is trimmed, so
// " yes" and "01" are false.
bool isSetToTrue(const QString& text);

// True when any of the strings occurs in the text, ignoring case; false for an empty list.
bool caseInsensitiveContainsStringInArray(const QString& text, const QStringList& strings);

// A number read the way the feed reader reads durations, sizes and clock parts: leading blanks
// and a sign allowed, reading stops at the first non-digit, 0 when there is none. A value beyond
// the limit reads as the limit (sign kept) and sets *capped; digitCount counts every digit read.
constexpr qint64 kLeadingIntegerLimit = qint64(1) << 40;
qint64 leadingInteger(QStringView text, qint64 limit = kLeadingIntegerLimit, bool* capped = nullptr,
                      int* digitCount = nullptr);
