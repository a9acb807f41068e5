#pragma once

#include "Url.h"

#include <QString>

#include <memory>

// One enclosure of a parsed episode.
class BRMedia {
public:
    static std::shared_ptr<BRMedia> media() { return std::make_shared<BRMedia>(); }

    const Url& fileURL() const { return m_fileURL; }
    void setFileURL(const Url& url) { m_fileURL = url; }
    // The announced length in bytes; 0 when unknown.
    quint64 byteSize() const { return m_byteSize; }
    void setByteSize(quint64 size) { m_byteSize = size; }
    // Lower case; null when the document gave none and the address named no known type.
    const QString& mimeType() const { return m_mimeType; }
    void setMimeType(const QString& type) { m_mimeType = type; }

private:
    Url m_fileURL;
    quint64 m_byteSize = 0;
    QString m_mimeType;
};

using BRMediaPtr = std::shared_ptr<BRMedia>;
