#pragma once

#include "Url.h"

#include <QString>

#include <memory>

class BREpisode;

// A Podlove Simple Chapter given inside a feed item.
class BRChapter {
public:
    const QString& title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    const Url& linkURL() const { return m_linkURL; }
    void setLinkURL(const Url& url) { m_linkURL = url; }
    const Url& imageURL() const { return m_imageURL; }
    void setImageURL(const Url& url) { m_imageURL = url; }
    // Start in seconds from the beginning of the episode.
    double time() const { return m_time; }
    void setTime(double time) { m_time = time; }
    // Reading never sets it.
    double duration() const { return m_duration; }
    void setDuration(double duration) { m_duration = duration; }
    std::shared_ptr<BREpisode> episode() const { return m_episode.lock(); }
    void setEpisode(const std::shared_ptr<BREpisode>& episode) { m_episode = episode; }

    QString description() const;

private:
    QString m_title;
    Url m_linkURL;
    Url m_imageURL;
    double m_time = 0;
    double m_duration = 0;
    std::weak_ptr<BREpisode> m_episode;
};

using BRChapterPtr = std::shared_ptr<BRChapter>;

// A chapter's start in seconds from its normal-play-time text, hours:minutes:seconds.fraction
// with hours, minutes and the fraction optional (so "02:03" is 123 s and "12.5" twelve and a half).
double BRChapterStartSeconds(const QString& text);
