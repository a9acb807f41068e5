#pragma once

#include "CDBase.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QStringList>

class CDCategory;
class CDEpisode;
class CDFeedProperty;

// One podcast feed, subscribed or not. Its source URL is its identity in the store.
class CDFeed : public CDBase {
public:
    enum Attribute {
        Title = 1,
        Subtitle,
        Summary,
        Fulltext,
        Author,
        Owner,
        OwnerEmail,
        Copyright,
        Language,
        Country,
        SourceURL_,
        ImageURL_,
        LinkURL_,
        PaymentURL_,
        Etag,
        ContentHash,
        Username,
        PubDate,
        LastUpdate,
        Rank,
        Subscribed,
        Parked,
        Video,
        Completed,
        ExplicitContent,
    };
    enum Relationship { Episodes = 0, Categories, Properties };

    QString title() const { return stringAttribute(Title); }
    void setTitle(const QString& v) { setAttributeValue(Title, v); }
    QString subtitle() const { return stringAttribute(Subtitle); }
    void setSubtitle(const QString& v) { setAttributeValue(Subtitle, v); }
    QString summary() const { return stringAttribute(Summary); }
    void setSummary(const QString& v) { setAttributeValue(Summary, v); }
    QString fulltext() const { return stringAttribute(Fulltext); }
    void setFulltext(const QString& v) { setAttributeValue(Fulltext, v); }
    QString author() const { return stringAttribute(Author); }
    void setAuthor(const QString& v) { setAttributeValue(Author, v); }
    QString owner() const { return stringAttribute(Owner); }
    void setOwner(const QString& v) { setAttributeValue(Owner, v); }
    QString ownerEmail() const { return stringAttribute(OwnerEmail); }
    void setOwnerEmail(const QString& v) { setAttributeValue(OwnerEmail, v); }
    QString copyright() const { return stringAttribute(Copyright); }
    void setCopyright(const QString& v) { setAttributeValue(Copyright, v); }
    QString language() const { return stringAttribute(Language); }
    void setLanguage(const QString& v) { setAttributeValue(Language, v); }
    QString country() const { return stringAttribute(Country); }
    void setCountry(const QString& v) { setAttributeValue(Country, v); }
    QString etag() const { return stringAttribute(Etag); }
    void setEtag(const QString& v) { setAttributeValue(Etag, v); }
    QString contentHash() const { return stringAttribute(ContentHash); }
    void setContentHash(const QString& v) { setAttributeValue(ContentHash, v); }
    QString username() const { return stringAttribute(Username); }
    void setUsername(const QString& v) { setAttributeValue(Username, v); }
    QDateTime pubDate() const { return dateAttribute(PubDate); }
    void setPubDate(const QDateTime& v) { setAttributeValue(PubDate, v); }
    QDateTime lastUpdate() const { return dateAttribute(LastUpdate); }
    void setLastUpdate(const QDateTime& v) { setAttributeValue(LastUpdate, v); }
    qint32 rank() const { return int32Attribute(Rank); }
    void setRank(qint32 v) { setAttributeValue(Rank, v); }
    bool subscribed() const { return boolAttribute(Subscribed); }
    void setSubscribed(bool v) { setAttributeValue(Subscribed, v); }
    bool parked() const { return boolAttribute(Parked); }
    void setParked(bool v) { setAttributeValue(Parked, v); }
    bool video() const { return boolAttribute(Video); }
    void setVideo(bool v) { setAttributeValue(Video, v); }
    bool completed() const { return boolAttribute(Completed); }
    void setCompleted(bool v) { setAttributeValue(Completed, v); }
    bool explicitContent() const { return boolAttribute(ExplicitContent); }
    void setExplicitContent(bool v) { setAttributeValue(ExplicitContent, v); }

    // The stored strings of the URL attributes, and their URL views.
    QString sourceURL_() const { return stringAttribute(SourceURL_); }
    Url sourceURL() const { return urlAttribute(SourceURL_); }
    // Keeps the feed's password readable under the new address when the host stays the same.
    void setSourceURL(const Url& url);
    Url imageURL() const { return urlAttribute(ImageURL_); }
    void setImageURL(const Url& url) { setUrlAttribute(ImageURL_, url); }
    Url linkURL() const { return urlAttribute(LinkURL_); }
    void setLinkURL(const Url& url) { setUrlAttribute(LinkURL_, url); }
    Url paymentURL() const { return urlAttribute(PaymentURL_); }
    void setPaymentURL(const Url& url) { setUrlAttribute(PaymentURL_, url); }

    QList<CDEpisode*> episodes() const;
    void addEpisode(CDEpisode* episode);
    void removeEpisode(CDEpisode* episode);
    QList<CDCategory*> categories() const;
    void setCategories(const QList<CDCategory*>& categories);
    QList<CDFeedProperty*> properties() const;

    // Per-feed settings: the feed's own value for a key when it has one, else the user default.
    CDFeedProperty* propertyForKey(const QString& key, bool insertOnDemand);
    bool boolForKey(const QString& key) const;
    qint64 integerForKey(const QString& key) const;
    QString stringForKey(const QString& key) const;
    double doubleForKey(const QString& key) const;
    void setBool(bool value, const QString& key);
    void setInteger(qint64 value, const QString& key); // kept in 32 bits
    void setString(const QString& value, const QString& key);
    void setDouble(double value, const QString& key);
    void resetValueForKey(const QString& key);
    void resetAllProperties();
    bool hasCustomProperties() const;
    QStringList propertyKeys() const;

    // ---- stored feed behaviour (CDFeedBehaviour.cpp) ----

    // Cached counts of the feed's unarchived (and of those, unplayed) episodes, computed with a
    // count request on first read after they were invalidated (-1) and kept in memory. Observers
    // of the counts also hear of every change of `episodes`.
    qint64 episodesCount() const;
    qint64 unplayedCount() const;
    void setEpisodesCount(qint64 count) { m_episodesCount = count; }
    void setUnplayedCount(qint64 count) { m_unplayedCount = count; }
    void invalidateCounts();
    // Kept in memory only; nothing in the store counts it.
    qint64 starredCount() const { return m_starredCount; }
    void setStarredCount(qint64 count) { m_starredCount = count; }
    // The latest lastPlayed and pubDate of the feed's episodes (archived ones included).
    QDateTime lastPlayed() const;
    QDateTime lastPubDate() const;

    // The password lives in the secret store under (username, source URL string), never here.
    QString password() const;
    void setPassword(const QString& password);

    // The user's own title ("UserDefinedFeedName") when there is one, else the title.
    QString displayTitle() const;
    void setDisplayTitle(const QString& title);

    // Unarchived episodes by pubDate in the feed's order ("FeedSortOrder" "OlderFirst": oldest first).
    QList<CDEpisode*> sortedEpisodes() const;
    // The same, newest first whatever the feed's order; with a limit, at most that many of them.
    QList<CDEpisode*> chronologicallySortedEpisodes(int limit = 0) const;
    // The loaded episodes that are neither archived nor played, in the feed's order.
    QList<CDEpisode*> unplayedEpisodes() const;
    // The source URL with its scheme replaced by "podcast".
    Url sourceURLAsPcastURL() const;
    // The download manager's count of the feed's downloaded episodes.
    qint64 downloadedCount();

    void awakeFromInsert() override;
    void awakeFromFetch() override;

    // A feed the sync service knows as subscribed that this device does not subscribe yet; kept
    // with this in-memory instance only (never stored), set by the sync's find-or-create.
    bool needsFulfillmentAfterSync() const { return m_needsFulfillmentAfterSync; }
    void setNeedsFulfillmentAfterSync(bool needs) { m_needsFulfillmentAfterSync = needs; }

    // MD5 of the source URL string.
    QString designatedUID() const;
    static QSet<QString> keyPathesForValuesNotToBeLogged();

protected:
    QVariant valueForUndefinedKey(const QString& key) const override;
    bool setValueForUndefinedKey(const QString& key, const QVariant& value) override;

private:
    CDFeedProperty* existingProperty(const QString& key) const;
    // Computed keys (counts, dates, display title) for key-value access and sorting.
    QVariant behaviourValueForKey(const QString& key) const;

    mutable qint64 m_episodesCount = -1;
    bool m_needsFulfillmentAfterSync = false;
    mutable qint64 m_unplayedCount = -1;
    qint64 m_starredCount = 0;
};
