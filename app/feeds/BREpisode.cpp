/*
 * Works out an episode's identity, sort order, cleaned texts and the medium to use. The object
 * hash is derived from the feed's address and the guid, so it must be refreshed after either
 * changes; synthesizeGuid() does this itself.
 */
#include "BREpisode.h"

#include "BRFeed.h"
#include "HVString.h"

#include <QRegularExpression>

namespace {

// Part of the hash input and of made-up guids: another spelling would change the identity of
// episodes that lack a value.
const QString kNull = QStringLiteral("(null)");

bool isTitleSeparator(QChar c) {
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

} // namespace

// A null guid is hashed as the placeholder, but an empty one adds nothing, so the two give
// different hashes.
QString BREpisode::objectHashFor(const Url& sourceURL, const QString& guid) {
    return MD5Hash((sourceURL.isEmpty() ? kNull : sourceURL.absoluteString()) +
                   (guid.isNull() ? kNull : guid));
}

// Without a guid an episode equals nothing, not even itself.
bool BREpisode::isEqual(const BREpisode& other) const {
    return !m_guid.isNull() && !other.m_guid.isNull() && m_guid == other.m_guid;
}

// Sorts newest first. Zero can also mean that a date is missing, not that the dates agree.
int BREpisode::compare(const BREpisode& other) const {
    if (!m_pubDate.isValid() || !other.m_pubDate.isValid() || m_pubDate == other.m_pubDate)
        return 0;
    return m_pubDate > other.m_pubDate ? -1 : 1;
}

QString BREpisode::cleanTitleUsingFeedTitle(const QString& feedTitle) const {
    if (feedTitle.isEmpty())
        return m_title;
    QString title = m_title;
    if (title.size() > feedTitle.size() + 3) {
        // The feed title goes first, which exposes the next word: with the feed "Show", "Show -
        // Episode 12: Intro" becomes "Episode 12: Intro" and then "12: Intro".
        for (const QString& word : {feedTitle, QStringLiteral("episode"), QStringLiteral("ep.")}) {
            if (title.startsWith(word, Qt::CaseInsensitive))
                title = trimmedOfSeparators(title.mid(word.size()));
        }
    }
    return trimmedOfSeparators(title);
}

QString BREpisode::cleanedShowNotes() const {
    // Only a null description falls back to the summary; an empty one is kept.
    QString notes = m_textDescription.isNull() ? m_summary : m_textDescription;
    static const QRegularExpression patterns[] = {
        QRegularExpression(QStringLiteral("<object.*?>.*?<\\/object>")),
        QRegularExpression(QStringLiteral("<audio.*?>.*?<\\/audio>")),
        QRegularExpression(QStringLiteral("<video.*?>.*?<\\/video>")),
        QRegularExpression(QStringLiteral("style=\".*?\"")),
        QRegularExpression(QStringLiteral("class=\".*?\"")),
        QRegularExpression(QStringLiteral("<a.*?<img.*?src=\".*?\\/flattr-badge-large.png\".*?<\\/a>")),
        QRegularExpression(QStringLiteral("<a.*?<img.*?src=\".*?\\/flattr_logo_16.png\".*?<\\/a>")),
    };
    for (const QRegularExpression& pattern : patterns)
        notes.replace(pattern, QString());
    // Runs after the patterns, since removing a player can leave its paragraph empty.
    notes.replace(QStringLiteral("<p></p>"), QString(), Qt::CaseInsensitive);
    return notes;
}

BRMediaPtr BREpisode::preferedMedium() const {
    if (m_media.isEmpty())
        return nullptr;
    static const QStringList preferred{QStringLiteral("audio/x-m4a"), QStringLiteral("video/mp4"),
                                       QStringLiteral("video/x-m4v"), QStringLiteral("audio/mpeg")};
    // The feed's order decides, not the order of the list: an audio/mpeg medium placed before an
    // audio/x-m4a one is chosen.
    for (const BRMediaPtr& medium : m_media)
        if (preferred.contains(medium->mimeType()))
            return medium;
    for (const BRMediaPtr& medium : m_media)
        if (medium->mimeType().contains(QLatin1String("audio"), Qt::CaseInsensitive) ||
            medium->mimeType().contains(QLatin1String("video"), Qt::CaseInsensitive))
            return medium;
    const BRMediaPtr& first = m_media.first();
    // With no audio or video, the first medium serves unless it is an image. BRFeedDocumentReader
    // drops episodes that get null here.
    return first->mimeType().startsWith(QLatin1String("image")) ? nullptr : first;
}

void BREpisode::updateObjectHash() {
    const std::shared_ptr<BRFeed> owner = m_feed.lock();
    m_objectHash = objectHashFor(owner ? owner->sourceURL() : Url(), m_guid);
}

// "Big News" published at 03:04:05 UTC on 2 January 2024 gets "Big_News#20240102030405". Any
// existing guid is overwritten, so callers check first.
void BREpisode::synthesizeGuid() {
    QString title = m_title.isNull() ? kNull : m_title;
    title.replace(u' ', u'_');
    // In UTC: a guid must not change when the computer moves to another time zone.
    const QString date =
        m_pubDate.isValid() ? m_pubDate.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")) : kNull;
    m_guid = title + u'#' + date;
    updateObjectHash();
}
