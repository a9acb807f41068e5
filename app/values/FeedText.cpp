/*
 * Cleans episode titles and show notes by fixed text rules. Titles lose known prefixes one after
 * another, with separators trimmed after each. Show notes pass through an ordered list of
 * patterns, each working on what the previous one left.
 */
#include "FeedText.h"

#include <QList>
#include <QRegularExpression>

namespace {

bool isTitleSeparator(QChar c) {
    // The two escapes are the em dash and the en dash.
    static const QString separators = QStringLiteral("-:,;\u2014#\u2013");
    return c.isSpace() || separators.contains(c);
}

QString trimmedOfSeparators(const QString& text) {
    qsizetype b = 0, e = text.size();
    while (b < e && isTitleSeparator(text[b]))
        ++b;
    while (e > b && isTitleSeparator(text[e - 1]))
        --e;
    return text.mid(b, e - b);
}

// Case-insensitive, the dot also crossing line breaks.
constexpr auto kAcrossLines =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption;
// Here the dot stops at a line break, so a missing closing quote cannot make a match run on into
// later lines.
constexpr auto kCaseless = QRegularExpression::CaseInsensitiveOption;

// The order matters: the feedflare pattern recognises its block by the class attribute, so it must
// run before classes are removed. The short matches end at the first closing tag, which keeps the
// text between two players.
const QList<QRegularExpression>& showNotesPatterns() {
    // Compiled once per thread: a compiled pattern is not shared between threads.
    thread_local const QList<QRegularExpression> patterns = {
        QRegularExpression(QStringLiteral("<p><br\\s*/>\\s*</p>"), kAcrossLines),
        QRegularExpression(QStringLiteral("<div class=\"feedflare\">.*?<\\/div>"), kAcrossLines),
        QRegularExpression(QStringLiteral("<object.*?>.*?<\\/object>"), kAcrossLines),
        QRegularExpression(QStringLiteral("<iframe.*?>.*?<\\/iframe>"), kAcrossLines),
        QRegularExpression(QStringLiteral("<audio.*?>.*?<\\/audio>"), kAcrossLines),
        QRegularExpression(QStringLiteral("<video.*?>.*?<\\/video>"), kAcrossLines),
        QRegularExpression(QStringLiteral("<script.*?>.*?<\\/script>"), kAcrossLines),
        QRegularExpression(QStringLiteral("style=\".*?\""), kCaseless),
        QRegularExpression(QStringLiteral("class=\"(?!podlove\\-contributors).*?\""), kCaseless),
        QRegularExpression(QStringLiteral("<a.*?<img.*?src=\".*?\\/flattr-badge-large.png\".*?<\\/a>"),
                           kCaseless),
        QRegularExpression(QStringLiteral("<a.*?<img.*?src=\".*?\\/flattr_logo_16.png\".*?<\\/a>"),
                           kCaseless),
        QRegularExpression(QStringLiteral("<a.*?<img.*?src=\"\".*?<\\/a>"), kCaseless),
        QRegularExpression(QStringLiteral("<img.*?width=\"1\".*?>"), kCaseless),
    };
    return patterns;
}

} // namespace

QString cleanEpisodeTitle(const QString& title, const QString& feedTitle) {
    if (feedTitle.isNull())
        return title;
    QString cleaned = title;
    // With the feed title "Tech Talk" (9 characters), "Tech Talk 12" has 12 and stays whole, while
    // "Tech Talk 123" has 13 and becomes "123".
    if (cleaned.size() > feedTitle.size() + 3) {
        // Trimming after each prefix brings the next one to the front: "Tech Talk - Episode 12:
        // Rain" becomes "Episode 12: Rain", then "12: Rain".
        for (const QString& prefix : {feedTitle, QStringLiteral("episode"), QStringLiteral("ep.")}) {
            if (!prefix.isEmpty() && cleaned.startsWith(prefix, Qt::CaseInsensitive))
                cleaned = trimmedOfSeparators(cleaned.mid(prefix.size()));
        }
    }
    return trimmedOfSeparators(cleaned);
}

QString cleanShowNotes(QString notes) {
    for (const QRegularExpression& pattern : showNotesPatterns())
        notes.replace(pattern, QString());
    // Comes last, because removing a player or script can leave its paragraph empty.
    notes.replace(QStringLiteral("<p></p>"), QString(), Qt::CaseInsensitive);
    return notes;
}
