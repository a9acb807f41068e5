/*
 * Writes groups of bookmarks as nested episode, source and mark elements, collecting text in a
 * QString that becomes UTF-8 at the end. The caller is expected to put bookmarks of one episode in
 * each group, because episode and feed details are written once per group.
 */
#include "XPFFWriter.h"

#include "HVString.h"

const QString XPFFWriter::kNamespaceURI = QStringLiteral("http://xmlns.halvenor.com/podmarks/1.0");

QString XPFFWriter::timeString(double position) {
    // Negative positions and NaN both fail the comparison and are written as 00:00:00.
    const qint64 whole = position > 0 ? qint64(position) : 0;
    // 3725.9 is cut to 3725, giving 1 hour, 62 % 60 = 2 minutes and 5 seconds: "01:02:05". The
    // width of two is a minimum, so 360000 seconds gives "100:00:00".
    return QStringLiteral("%1:%2:%3")
        .arg(whole / 3600, 2, 10, QLatin1Char('0'))
        .arg((whole / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QByteArray XPFFWriter::data(const QList<Group>& groups) {
    auto e = [](const QString& value) { return stringByEncodingStandardHTMLEntities(value); };
    QString text =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<podmarks version=\"1.0\" xmlns=\"") +
        kNamespaceURI + QStringLiteral("\">\n");
    for (const Group& group : groups) {
        // last() needs a non-empty list, so this check has to come before it.
        if (group.isEmpty())
            continue;
        const XPFFBookmark& last = group.last();
        text += QStringLiteral("\t<episode title=\"") + e(last.episodeTitle) + QStringLiteral("\" guid=\"") +
                e(last.episodeGuid) + QStringLiteral("\">\n");
        text += QStringLiteral("\t\t<source title=\"") + e(last.feedTitle) + QStringLiteral("\" url=\"") +
                e(last.feedURL.absoluteString()) + QLatin1Char('"');
        // The attribute is left out rather than written empty; XPFFParserDelegate reads its
        // absence as a default Url.
        if (!last.imageURL.isEmpty())
            text += QStringLiteral(" image=\"") + e(last.imageURL.absoluteString()) + QLatin1Char('"');
        text += QStringLiteral(" />\n");
        for (const XPFFBookmark& mark : group)
            text += QStringLiteral("\t\t<mark title=\"") + e(mark.title) + QStringLiteral("\" time=\"") +
                    e(timeString(mark.position)) + QStringLiteral("\" />\n");
        text += QStringLiteral("\t</episode>\n");
    }
    text += QStringLiteral("</podmarks>\n");
    return text.toUtf8();
}
