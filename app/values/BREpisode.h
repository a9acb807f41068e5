#pragma once

#include "BRChapter.h"
#include "BRMedia.h"
#include "Url.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>

class BRFeed;

// One parsed feed item. Its identity, objectHash, is the MD5 of the feed's source URL text
// immediately followed by the guid; the store, downloaded files, playback state, sync and
// bookmarks all name the episode by it.
class BREpisode : public std::enable_shared_from_this<BREpisode> {
public:
    static std::shared_ptr<BREpisode> episode() { return std::make_shared<BREpisode>(); }

    // The identity text hashed: the URL text and the guid with nothing between them; an absent
    // part is written "(null)".
    static QString objectHashFor(const Url& sourceURL, const QString& guid);

    // Equal guids (exact comparison); an episode without a guid equals none.
    bool isEqual(const BREpisode& other) const;
    bool isEqualToEpisode(const BREpisode& other) const { return m_objectHash == other.m_objectHash; }
    // Newest first: negative when this one is later, positive when earlier, 0 when equal or
    // either date is missing.
    int compare(const BREpisode& other) const;

    // The title without a leading feed title, "episode" or "ep." and the separators around them
    // (cleanEpisodeTitle, the rule the stored episode follows too).
    QString cleanTitleUsingFeedTitle(const QString& feedTitle) const;
    // The show notes (the text description, else the summary) cleaned by cleanShowNotes.
    QString cleanedShowNotes() const;
    // The enclosure to play and download, or null.
    BRMediaPtr preferedMedium() const;

    // Recomputes objectHash from the guid and the feed's current source URL.
    void updateObjectHash();
    // Gives an episode without a guid one made of its title and date (local time) and
    // recomputes objectHash.
    void synthesizeGuid();

    const QString& guid() const { return m_guid; }
    void setGuid(const QString& guid) { m_guid = guid; }
    const QString& title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    const QString& subtitle() const { return m_subtitle; }
    void setSubtitle(const QString& subtitle) { m_subtitle = subtitle; }
    const QDateTime& pubDate() const { return m_pubDate; }
    void setPubDate(const QDateTime& date) { m_pubDate = date; }
    qint64 duration() const { return m_duration; }
    void setDuration(qint64 seconds) { m_duration = seconds; }
    bool video() const { return m_video; }
    void setVideo(bool video) { m_video = video; }
    const Url& imageURL() const { return m_imageURL; }
    void setImageURL(const Url& url) { m_imageURL = url; }
    const Url& link() const { return m_link; }
    void setLink(const Url& url) { m_link = url; }
    const QString& author() const { return m_author; }
    void setAuthor(const QString& author) { m_author = author; }
    const QString& summary() const { return m_summary; }
    void setSummary(const QString& summary) { m_summary = summary; }
    const QString& textDescription() const { return m_textDescription; }
    void setTextDescription(const QString& text) { m_textDescription = text; }
    bool explicitContent() const { return m_explicitContent; }
    void setExplicitContent(bool value) { m_explicitContent = value; }
    bool blocked() const { return m_blocked; }
    void setBlocked(bool value) { m_blocked = value; }
    const Url& paymentURL() const { return m_paymentURL; }
    void setPaymentURL(const Url& url) { m_paymentURL = url; }
    const Url& deeplink() const { return m_deeplink; }
    void setDeeplink(const Url& url) { m_deeplink = url; }
    const Url& pscLink() const { return m_pscLink; }
    void setPscLink(const Url& url) { m_pscLink = url; }
    const QString& objectHash() const { return m_objectHash; }
    void setObjectHash(const QString& hash) { m_objectHash = hash; }
    const QList<BRMediaPtr>& media() const { return m_media; }
    void setMedia(const QList<BRMediaPtr>& media) { m_media = media; }
    void addMedium(const BRMediaPtr& medium) { m_media.append(medium); }
    const QList<BRChapterPtr>& chapters() const { return m_chapters; }
    void setChapters(const QList<BRChapterPtr>& chapters) { m_chapters = chapters; }
    std::shared_ptr<BRFeed> feed() const { return m_feed.lock(); }
    void setFeed(const std::shared_ptr<BRFeed>& feed) { m_feed = feed; }

private:
    QString m_guid;
    QString m_title;
    QString m_subtitle;
    QDateTime m_pubDate;
    qint64 m_duration = 0;
    bool m_video = false;
    Url m_imageURL;
    Url m_link;
    QString m_author;
    QString m_summary;
    QString m_textDescription;
    bool m_explicitContent = false;
    bool m_blocked = false;
    Url m_paymentURL;
    Url m_deeplink;
    Url m_pscLink;
    QString m_objectHash;
    QList<BRMediaPtr> m_media;
    QList<BRChapterPtr> m_chapters;
    std::weak_ptr<BRFeed> m_feed;
};

using BREpisodePtr = std::shared_ptr<BREpisode>;
