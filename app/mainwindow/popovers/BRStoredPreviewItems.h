#pragma once

#include "BRPreviewItem.h"
#include "Url.h"

class BRArtworkSource;
class CDEpisode;
class CDFeed;

// A feed in the preview panel: its cached artwork (from `artwork`) at full size under its title.
class BRFeedPreviewItem : public BRPreviewItem {
public:
    explicit BRFeedPreviewItem(CDFeed* feed, BRArtworkSource* artwork = nullptr)
        : m_feed(feed), m_artwork(artwork) {}
    QUrl previewItemURL() const override;
    QString previewItemTitle() const override;

private:
    CDFeed* m_feed;
    BRArtworkSource* m_artwork;
};

// An episode in the preview panel: its own artwork (else its feed's) under its clean title.
class BREpisodePreviewItem : public BRPreviewItem {
public:
    explicit BREpisodePreviewItem(CDEpisode* episode, BRArtworkSource* artwork = nullptr)
        : m_episode(episode), m_artwork(artwork) {}
    QUrl previewItemURL() const override;
    QString previewItemTitle() const override;
    // The episode's image URL, or its feed's when it has none.
    Url processImageURL() const;

private:
    CDEpisode* m_episode;
    BRArtworkSource* m_artwork;
};

// The file of an artwork URL's unscaled cached picture in `artwork`, when that file exists.
QUrl cachedArtworkFileURL(BRArtworkSource* artwork, const Url& imageURL);
