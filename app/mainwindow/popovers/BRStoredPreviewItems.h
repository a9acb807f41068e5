#pragma once

#include "BRPreviewItem.h"
#include "Url.h"

class CDEpisode;
class CDFeed;

// A feed in the preview panel: its cached artwork at full size under its title.
class BRFeedPreviewItem : public BRPreviewItem {
public:
    explicit BRFeedPreviewItem(CDFeed* feed) : m_feed(feed) {}
    QUrl previewItemURL() const override;
    QString previewItemTitle() const override;

private:
    CDFeed* m_feed;
};

// An episode in the preview panel: its own artwork (else its feed's) under its clean title.
class BREpisodePreviewItem : public BRPreviewItem {
public:
    explicit BREpisodePreviewItem(CDEpisode* episode) : m_episode(episode) {}
    QUrl previewItemURL() const override;
    QString previewItemTitle() const override;
    // The episode's image URL, or its feed's when it has none.
    Url processImageURL() const;

private:
    CDEpisode* m_episode;
};

// The file of an artwork URL's unscaled cached picture, when that file exists.
QUrl cachedArtworkFileURL(const Url& imageURL);
