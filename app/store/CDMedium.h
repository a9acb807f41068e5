#pragma once

#include "CDBase.h"

class CDEpisode;

// One enclosure (media file) of an episode.
class CDMedium : public CDBase {
public:
    enum Attribute { FileURL_ = 1, MimeType, ByteSize };
    enum Relationship { Episode = 0 };

    Url fileURL() const { return urlAttribute(FileURL_); }
    void setFileURL(const Url& url) { setUrlAttribute(FileURL_, url); }
    QString mimeType() const { return stringAttribute(MimeType); }
    void setMimeType(const QString& v) { setAttributeValue(MimeType, v); }
    qint64 byteSize() const { return int64Attribute(ByteSize); }
    void setByteSize(qint64 v) { setAttributeValue(ByteSize, v); }

    CDEpisode* episode() const;
    void setEpisode(CDEpisode* episode);

    // MD5 of the file URL string, or a new UUID string without one.
    QString designatedUID() const;

protected:
    QVariant valueForUndefinedKey(const QString& key) const override;
    bool setValueForUndefinedKey(const QString& key, const QVariant& value) override;
};
