/*
 * Streams once through a chapter document and turns matching elements into chapters, with a
 * picture from the same start where one is named. Attributes are pushed at the start tag and
 * popped at the end tag, where the element is evaluated, so chapters are appended as their
 * elements close. An XML error leaves success false but keeps what was collected up to there.
 */
#include "BRPSCReader.h"

#include "BRChapter.h"
#include "HVURL.h"

#include <QXmlStreamReader>

#include <cmath>

namespace BRPSCReader {

qint64 startMilliseconds(const QString& text) {
    // A start that is not a finite number counts as 0, because NaN or infinity cannot be rounded
    // to an integer. 3723.5 seconds become 3723500.
    const double seconds = BRChapterStartSeconds(text);
    if (!std::isfinite(seconds))
        return 0;
    return qint64(std::llround(seconds * 1000));
}

Result read(QByteArrayView document) {
    Result result;
    if (document.size() > kMaximumDocumentBytes) {
        result.error = QStringLiteral("document too large");
        return result;
    }
    QXmlStreamReader xml(document.toByteArray());
    // Without namespace processing a document that never declares the psc prefix still parses, and
    // qualifiedName() keeps the prefix for the comparison below.
    xml.setNamespaceProcessing(false);
    QList<QXmlStreamAttributes> open;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            open.append(xml.attributes());
        } else if (token == QXmlStreamReader::EndElement) {
            // Popped for every end tag, before the filter, or the stack would fall out of step
            // with the nesting.
            const QXmlStreamAttributes attributes = open.isEmpty() ? QXmlStreamAttributes() : open.takeLast();
            if (xml.qualifiedName().toString().toLower() != QLatin1String("psc:chapter") ||
                !attributes.hasAttribute(QLatin1String("start")) ||
                result.chapters.size() >= kMaximumChapters)
                continue;
            BRMetadataChapter chapter;
            chapter.start = MediaTime::milliseconds(
                startMilliseconds(attributes.value(QLatin1String("start")).toString()));
            chapter.title = attributes.value(QLatin1String("title")).toString();
            if (attributes.hasAttribute(QLatin1String("href"))) {
                const Url link = URLWithInsecureString(attributes.value(QLatin1String("href")).toString());
                if (link.isValid())
                    chapter.link = link;
            }
            result.chapters.append(chapter);
            if (attributes.hasAttribute(QLatin1String("image"))) {
                const Url address =
                    URLWithInsecureString(attributes.value(QLatin1String("image")).toString());
                if (address.isValid()) {
                    auto image = std::make_shared<BRMetadataImage>();
                    image->url = address;
                    image->start = chapter.start;
                    result.images.append(image);
                }
            }
        }
    }
    if (xml.hasError()) {
        result.error = xml.errorString();
        return result;
    }
    result.success = true;
    return result;
}

} // namespace BRPSCReader
