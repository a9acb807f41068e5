/*
 * Computes what an episode derives from its fields: the identity hash, the date order, the cleaned
 * texts and the enclosure to play. updateObjectHash and synthesizeGuid both end in objectHashFor,
 * so the guid and the feed must be set first. setGuid and setFeed alone leave the old hash in
 * place.
 */
#include "BREpisode.h"

#include "BRFeed.h"
#include "FeedText.h"
#include <QCryptographicHash>

namespace {

const QString kNull = QStringLiteral("(null)");

} // namespace

QString BREpisode::objectHashFor(const Url& sourceURL, const QString& guid) {
    const QString text =
        (sourceURL.isEmpty() ? kNull : sourceURL.absoluteString()) + (guid.isNull() ? kNull : guid);
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

bool BREpisode::isEqual(const BREpisode& other) const {
    return !m_guid.isNull() && !other.m_guid.isNull() && m_guid == other.m_guid;
}

int BREpisode::compare(const BREpisode& other) const {
    if (!m_pubDate.isValid() || !other.m_pubDate.isValid() || m_pubDate == other.m_pubDate)
        return 0;
    return m_pubDate > other.m_pubDate ? -1 : 1;
}

QString BREpisode::cleanTitleUsingFeedTitle(const QString& feedTitle) const {
    return cleanEpisodeTitle(m_title, feedTitle);
}

QString BREpisode::cleanedShowNotes() const {
    // Only a null description gives way to the summary; an empty one that is not null is still
    // used.
    return cleanShowNotes(m_textDescription.isNull() ? m_summary : m_textDescription);
}

BRMediaPtr BREpisode::preferedMedium() const {
    if (m_media.isEmpty())
        return nullptr;
    static const QStringList preferred{QStringLiteral("audio/x-m4a"), QStringLiteral("video/mp4"),
                                       QStringLiteral("video/x-m4v"), QStringLiteral("audio/mpeg")};
    // The order of the enclosures decides, not that of the preferred types: audio/mpeg listed
    // before audio/x-m4a wins.
    for (const BRMediaPtr& medium : m_media)
        if (preferred.contains(medium->mimeType()))
            return medium;
    for (const BRMediaPtr& medium : m_media)
        if (medium->mimeType().contains(QLatin1String("audio"), Qt::CaseInsensitive) ||
            medium->mimeType().contains(QLatin1String("video"), Qt::CaseInsensitive))
            return medium;
    // Last resort: the first enclosure, even with a null type, unless it is an image.
    const BRMediaPtr& first = m_media.first();
    return first->mimeType().startsWith(QLatin1String("image")) ? nullptr : first;
}

void BREpisode::updateObjectHash() {
    // The feed is held weakly; once it is gone, or if none was set, the hash is made from "(null)"
    // and the guid.
    const std::shared_ptr<BRFeed> owner = m_feed.lock();
    m_objectHash = objectHashFor(owner ? owner->sourceURL() : Url(), m_guid);
}

void BREpisode::synthesizeGuid() {
    QString title = m_title.isNull() ? kNull : m_title;
    title.replace(u' ', u'_');
    // In UTC: a guid must not change when the computer moves to another time zone.
    const QString date =
        m_pubDate.isValid() ? m_pubDate.toUTC().toString(QStringLiteral("yyyyMMddHHmmss")) : kNull;
    // "My Show" published on 2 January 2024 at 03:04:05 UTC becomes "My_Show#20240102030405".
    m_guid = title + u'#' + date;
    updateObjectHash();
}
