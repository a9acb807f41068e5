/*
 * Gives typed access to one chapter's stored values: the accessors pass an enum number to the
 * attribute and relationship calls inherited from CDBase, and the class keeps no state of its own.
 */
#pragma once

#include "CDBase.h"

class CDEpisode;

// One chapter of an episode.
class CDChapter : public CDBase {
public:
    // Starts at 1 because CDBase's UidAttribute holds 0; renumbering would point the accessors at
    // other attributes.
    enum Attribute { Index = 1, Title, Timecode, Duration, LinkURL_ };
    enum Relationship { Episode = 0 };

    qint32 index() const { return int32Attribute(Index); }
    void setIndex(qint32 v) { setAttributeValue(Index, v); }
    QString title() const { return stringAttribute(Title); }
    void setTitle(const QString& v) { setAttributeValue(Title, v); }
    double timecode() const { return doubleAttribute(Timecode); }
    void setTimecode(double v) { setAttributeValue(Timecode, v); }
    double duration() const { return doubleAttribute(Duration); }
    void setDuration(double v) { setAttributeValue(Duration, v); }
    // Stored text that is not a valid URL also reads as empty.
    Url linkURL() const { return urlAttribute(LinkURL_); }
    void setLinkURL(const Url& url) { setUrlAttribute(LinkURL_, url); }

    CDEpisode* episode() const;
    void setEpisode(CDEpisode* episode);

protected:
    QVariant valueForUndefinedKey(const QString& key) const override;
    bool setValueForUndefinedKey(const QString& key, const QVariant& value) override;
};
