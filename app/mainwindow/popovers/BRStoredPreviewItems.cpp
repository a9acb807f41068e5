/*
 * Supplies picture files and titles of feeds and episodes to the preview panel. Both kinds of item
 * find their picture through the same cache lookup, and a missing object, URL or file gives an
 * empty result that the panel shows as blank.
 */
#include "BRStoredPreviewItems.h"

#include "BRArtworkSource.h"
#include "CDEpisode.h"
#include "CDFeed.h"

#include <QFileInfo>

QUrl cachedArtworkFileURL(BRArtworkSource* artwork, const Url& imageURL) {
    if (!artwork || imageURL.isEmpty())
        return {};
    const QString path = artwork->fileToCachedImageForImageURL(imageURL, 0, false);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return {};
    return QUrl::fromLocalFile(path);
}

QUrl BRFeedPreviewItem::previewItemURL() const {
    return m_feed ? cachedArtworkFileURL(m_artwork, m_feed->imageURL()) : QUrl();
}

QString BRFeedPreviewItem::previewItemTitle() const {
    return m_feed ? m_feed->title() : QString();
}

Url BREpisodePreviewItem::processImageURL() const {
    if (!m_episode)
        return {};
    // The choice depends on the URL alone: an episode with its own image URL that is not cached
    // yet shows no picture, even when its feed's picture is cached.
    const Url own = m_episode->imageURL();
    if (!own.isEmpty())
        return own;
    CDFeed* feed = m_episode->feed();
    return feed ? feed->imageURL() : Url();
}

QUrl BREpisodePreviewItem::previewItemURL() const {
    return cachedArtworkFileURL(m_artwork, processImageURL());
}

QString BREpisodePreviewItem::previewItemTitle() const {
    if (!m_episode)
        return {};
    CDFeed* feed = m_episode->feed();
    return m_episode->cleanTitleUsingFeedTitle(feed ? feed->title() : QString());
}
