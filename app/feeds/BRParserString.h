#pragma once

#include <QString>
#include <QStringList>

// Text tests the feed reader applies to element texts.

// YES when the whole text equals "yes", "true" or "1", ignoring case; nothing is trimmed, so
// " yes" and "01" are NO.
bool isSetToTrue(const QString& text);

// YES when any of the strings occurs in the text, ignoring case; NO for an empty list.
bool caseInsensitiveContainsStringInArray(const QString& text, const QStringList& strings);
