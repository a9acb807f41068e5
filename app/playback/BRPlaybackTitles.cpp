/*
 * Shortens an episode title by cutting known prefixes and the separators around them.
 */
#include "BRPlaybackTitles.h"

namespace {

QString trimmed(const QString& text) {
    static const QString extra = QStringLiteral("-:,;\u2014#\u2013");
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto strip = [&](QChar c) { return c.isSpace() || extra.contains(c); };
    while (begin < end && strip(text.at(begin)))
        ++begin;
    while (end > begin && strip(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QString BRPlaybackTitles::cleanTitle(const QString& title, const QString& feedTitle) {
    if (feedTitle.isEmpty() || title.size() <= feedTitle.size() + 3)
        return title;
    QString result = title;
    // Trimming after a cut lets the next prefix start the text: with feed "Foo", "Foo - Episode
    // 12" becomes "Episode 12", then "12".
    for (const QString& prefix : {feedTitle, QStringLiteral("episode"), QStringLiteral("ep.")}) {
        if (result.startsWith(prefix, Qt::CaseInsensitive))
            result = trimmed(result.mid(prefix.size()));
    }
    return trimmed(result);
}
