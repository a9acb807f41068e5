#pragma once

#include "CDBase.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QVariantMap>

#include <optional>

class CDChapter;
class CDFeed;
class CDMedium;
class CDPlaylistEpisode;

// One episode of a feed. Its identity is `objectHash`: the MD5 of the feed's source URL string
// followed by the episode's guid. Show notes (summary, fulltext) load on first use.
class CDEpisode : public CDBase {
public:
    enum Attribute {
        ObjectHash = 1,
        Guid,
        Title,
        Subtitle,
        Author,
        Summary,
        Fulltext,
        ImageURL_,
        LinkURL_,
        PaymentURL_,
        DeeplinkURL_,
        PubDate,
        LastPlayed,
        LastDownloaded,
        Duration,
        Position,
        Video,
        ExplicitContent,
        Consumed,
        Starred,
        Archived,
    };
    enum Relationship { Feed = 0, Media, Chapters, PlaylistEpisodes };

    // An undone or redone change (a deletion, an archiving) changes the feed's counts too.
    void didRestoreThroughUndo() override;

    // The stored hash; without one, computed from the feed's source URL and the guid (not stored).
    QString objectHash() const;
    void setObjectHash(const QString& v) { setAttributeValue(ObjectHash, v); }
    QString guid() const { return stringAttribute(Guid); }
    void setGuid(const QString& v) { setAttributeValue(Guid, v); }
    QString title() const { return stringAttribute(Title); }
    void setTitle(const QString& v) { setAttributeValue(Title, v); }
    QString subtitle() const { return stringAttribute(Subtitle); }
    void setSubtitle(const QString& v) { setAttributeValue(Subtitle, v); }
    QString author() const { return stringAttribute(Author); }
    void setAuthor(const QString& v) { setAttributeValue(Author, v); }
    QString summary() const { return stringAttribute(Summary); }
    void setSummary(const QString& v) { setAttributeValue(Summary, v); }
    QString fulltext() const { return stringAttribute(Fulltext); }
    void setFulltext(const QString& v) { setAttributeValue(Fulltext, v); }
    QDateTime pubDate() const { return dateAttribute(PubDate); }
    void setPubDate(const QDateTime& v) { setAttributeValue(PubDate, v); }
    QDateTime lastPlayed() const { return dateAttribute(LastPlayed); }
    void setLastPlayed(const QDateTime& v) { setAttributeValue(LastPlayed, v); }
    QDateTime lastDownloaded() const { return dateAttribute(LastDownloaded); }
    void setLastDownloaded(const QDateTime& v) { setAttributeValue(LastDownloaded, v); }
    qint32 duration() const { return int32Attribute(Duration); }
    void setDuration(qint32 v) { setAttributeValue(Duration, v); }
    qint32 position() const { return int32Attribute(Position); }
    void setPosition(qint32 v) { setAttributeValue(Position, v); }
    bool video() const { return boolAttribute(Video); }
    void setVideo(bool v) { setAttributeValue(Video, v); }
    bool explicitContent() const { return boolAttribute(ExplicitContent); }
    void setExplicitContent(bool v) { setAttributeValue(ExplicitContent, v); }
    bool consumed() const { return boolAttribute(Consumed); }
    void setConsumed(bool v); // also invalidates the feed's counts
    bool starred() const { return boolAttribute(Starred); }
    void setStarred(bool v); // also invalidates the feed's counts
    bool archived() const { return boolAttribute(Archived); }
    void setArchived(bool v); // also invalidates the feed's counts

    // The stored text of the image address, unread as a URL.
    QString imageURL_() const { return stringAttribute(ImageURL_); }
    Url imageURL() const { return urlAttribute(ImageURL_); }
    void setImageURL(const Url& url) { setUrlAttribute(ImageURL_, url); }
    Url linkURL() const { return urlAttribute(LinkURL_); }
    void setLinkURL(const Url& url) { setUrlAttribute(LinkURL_, url); }
    Url paymentURL() const { return urlAttribute(PaymentURL_); }
    void setPaymentURL(const Url& url) { setUrlAttribute(PaymentURL_, url); }
    Url deeplinkURL() const { return urlAttribute(DeeplinkURL_); }
    void setDeeplinkURL(const Url& url) { setUrlAttribute(DeeplinkURL_, url); }

    CDFeed* feed() const;
    // Invalidates the counts of the former and of the new feed.
    void setFeed(CDFeed* feed);
    QList<CDMedium*> media() const;
    void setMedia(const QList<CDMedium*>& media);
    void addMedium(CDMedium* medium);
    QList<CDChapter*> chapters() const;
    void addChapter(CDChapter* chapter);
    QList<CDPlaylistEpisode*> playlistEpisodes() const;

    // ---- stored episode behaviour (CDEpisodeBehaviour.cpp) ----

    // The title without a leading feed title, "episode" or "ep." and the separators around them.
    QString cleanTitleUsingFeedTitle(const QString& feedTitle) const;
    // The show notes (fulltext, else summary) without embedded players, scripts, inline styles,
    // classes, payment badges and tracking pixels; null without show notes.
    QString cleanedShowNotes() const;
    // The links of the cleaned show notes, {"link", "title"} each, one per title; computed once
    // per object. Empty without show notes.
    QList<QVariantMap> showLinks() const;
    // The enclosure to play or download, or null.
    CDMedium* preferedMedium() const;
    // The media in a stable order (the order they were added in).
    QList<CDMedium*> orderedMedia() const;
    // Chapters by index.
    QList<CDChapter*> sortedChapters() const;

    void willTurnIntoFault() override;

    // The objectHash, stored when it was missing.
    QString designatedUID();
    static QSet<QString> keyPathesForValuesNotToBeLogged();
    // MD5 of the source URL string followed by the guid; a missing part reads "(null)".
    static QString computeObjectHash(const QString& sourceURLString, const QString& guid);

private:
    mutable std::optional<QList<QVariantMap>> m_showLinks;

protected:
    QVariant valueForUndefinedKey(const QString& key) const override;
    bool setValueForUndefinedKey(const QString& key, const QVariant& value) override;
};
