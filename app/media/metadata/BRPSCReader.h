#pragma once

#include "BRMetadataModel.h"

#include <QByteArrayView>
#include <QString>

// Podlove Simple Chapters documents: every "psc:chapter" element (the name matched without regard
// to case, the prefix as written, no namespace resolution) with a "start" gives a chapter, and
// its "image" a picture from the same start.
namespace BRPSCReader {

constexpr int kMaximumChapters = 4096;
constexpr qint64 kMaximumDocumentBytes = 8 * 1024 * 1024;

struct Result {
    bool success = false;
    QString error; // the XML error when the document is not well-formed
    QList<BRMetadataChapter> chapters;
    QList<BRMetadataImagePtr> images;
};

// The chapters found, in document order; after an XML error the ones found before it.
Result read(QByteArrayView document);
// The start text in milliseconds: "01:02:03.500", "02:03", "42".
qint64 startMilliseconds(const QString& text);

} // namespace BRPSCReader
