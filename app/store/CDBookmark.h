#pragma once

#include "CDBase.h"

// A named position in an episode. It names its episode by hash, guid and titles instead of a
// relationship, so it outlives the episode and travels between devices on its own.
class CDBookmark : public CDBase {
public:
    enum Attribute {
        EpisodeHash = 1,
        EpisodeGuid,
        Title,
        EpisodeTitle,
        FeedTitle,
        FeedURL_,
        ImageURL_,
        Position
    };

    QString episodeHash() const { return stringAttribute(EpisodeHash); }
    void setEpisodeHash(const QString& v) { setAttributeValue(EpisodeHash, v); }
    QString episodeGuid() const { return stringAttribute(EpisodeGuid); }
    void setEpisodeGuid(const QString& v) { setAttributeValue(EpisodeGuid, v); }
    QString title() const { return stringAttribute(Title); }
    void setTitle(const QString& v) { setAttributeValue(Title, v); }
    QString episodeTitle() const { return stringAttribute(EpisodeTitle); }
    void setEpisodeTitle(const QString& v) { setAttributeValue(EpisodeTitle, v); }
    QString feedTitle() const { return stringAttribute(FeedTitle); }
    void setFeedTitle(const QString& v) { setAttributeValue(FeedTitle, v); }
    Url feedURL() const { return urlAttribute(FeedURL_); }
    void setFeedURL(const Url& url) { setUrlAttribute(FeedURL_, url); }
    Url imageURL() const { return urlAttribute(ImageURL_); }
    void setImageURL(const Url& url) { setUrlAttribute(ImageURL_, url); }
    double position() const { return doubleAttribute(Position); }
    void setPosition(double v) { setAttributeValue(Position, v); }

protected:
    QVariant valueForUndefinedKey(const QString& key) const override;
    bool setValueForUndefinedKey(const QString& key, const QVariant& value) override;
};
