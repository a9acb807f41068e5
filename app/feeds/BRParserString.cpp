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
