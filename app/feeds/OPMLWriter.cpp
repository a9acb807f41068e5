/*
 * Builds the subscription list as one QString and converts it to UTF-8 at the end, to match the
 * encoding its XML declaration names. The one-argument dataWithTitle() only supplies the current
 * time, so the layout is settled in a single place.
 */
#include "OPMLWriter.h"

#include "HVString.h"

#include <QLocale>
#include <QTimeZone>

QString OPMLWriter::formattedDate(const QDateTime& date) {
    // The locale is fixed because day and month names have to come out in English whatever
    // language the user runs.
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    // The conversion to UTC has to come first, since " GMT" is plain text added afterwards:
    // 10:05:07 at one hour ahead of UTC is written as 09:05:07 GMT.
    return english.toString(date.toUTC(), QStringLiteral("ddd, d MMM yyyy HH:mm:ss")) +
           QStringLiteral(" GMT");
}

QByteArray OPMLWriter::dataWithTitle(const QString& title) const {
    return dataWithTitle(title, QDateTime::currentDateTimeUtc());
}

QByteArray OPMLWriter::dataWithTitle(const QString& title, const QDateTime& created) const {
    // Formatted once, so the created and modified lines carry the same moment.
    const QString time = formattedDate(created);
    QString text;
    text += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<opml version=\"1.0\">\n<head>\n");
    text += QStringLiteral("\t<title>%1</title>\n").arg(stringByEncodingStandardHTMLEntities(title));
    text += QStringLiteral("\t<dateCreated>%1</dateCreated>\n").arg(time);
    text += QStringLiteral("\t<dateModified>%1</dateModified>\n").arg(time);
    text += QStringLiteral("</head>\n<body>");
    for (const Outline& outline : m_feeds) {
        // One placeholder at a time would let a "%1" inside a value be replaced again.
        text += QStringLiteral("\n\t<outline text=\"") +
                stringByEncodingStandardHTMLEntities(outline.value(QStringLiteral("text"))) +
                QStringLiteral("\" type=\"") + outline.value(QStringLiteral("type")) +
                QStringLiteral("\" xmlUrl=\"") +
                stringByEncodingStandardHTMLEntities(outline.value(QStringLiteral("xmlUrl"))) +
                QLatin1Char('"');
        // The test is for the key, not for a value: an outline with an empty htmlUrl still gets
        // the attribute, and one without the key gets none.
        if (outline.contains(QStringLiteral("htmlUrl")))
            text += QStringLiteral(" htmlUrl=\"") +
                    stringByEncodingStandardHTMLEntities(outline.value(QStringLiteral("htmlUrl"))) +
                    QStringLiteral("\" />");
        else
            text += QStringLiteral(" />");
    }
    text += QStringLiteral("\n</body>\n</opml>\n");
    return text.toUtf8();
}
