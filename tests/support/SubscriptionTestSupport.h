/*
 * Builds RSS text for tests from plain values. rss turns a list of Items into one document, and
 * the markup from pagingLinks can go into its `links` argument to tie several documents together
 * as pages.
 */
#pragma once

#include "LoopbackHttpServer.h"
#include "Wait.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QTimeZone>

// Helpers shared by the paged-reading, subscription, OPML and podmarks tests.
namespace feedtest {

// In rss an empty title becomes "Episode " plus the guid, and an invalid date leaves pubDate out.
struct Item {
    QString guid;
    QDateTime date;
    QString title = {};
};

// Converting to UTC first makes the fixed "+0000" true: 14:00 at +02:00 is written as 12:00:00
// +0000. The fixed locale keeps day and month names English on every machine.
inline QString rfc822(const QDateTime& date) {
    return QLocale(QLocale::English, QLocale::UnitedStates)
               .toString(date.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) +
           QStringLiteral(" +0000");
}

// An RSS document with one enclosure per item; `links` is raw channel markup (paging links).
inline QByteArray rss(const QString& title, const QList<Item>& items, const QString& links = {},
                      const QString& enclosureBase = QStringLiteral("http://127.0.0.1:9/media/")) {
    QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\" "
                                  "xmlns:atom=\"http://www.w3.org/2005/Atom\"><channel><title>%1</title>"
                                  "<link>http://127.0.0.1:9/site</link>")
                       .arg(title) +
                   links;
    for (const Item& item : items) {
        // Both values go in with one arg() call, so a "%2" inside a title stays as it is.
        text +=
            QStringLiteral("<item><title>%1</title><guid>%2</guid>")
                .arg(item.title.isEmpty() ? QStringLiteral("Episode ") + item.guid : item.title, item.guid);
        if (item.date.isValid())
            text += QStringLiteral("<pubDate>%1</pubDate>").arg(rfc822(item.date));
        text += QStringLiteral("<enclosure url=\"%1%2.mp3\" length=\"1000\" type=\"audio/mpeg\"/></item>")
                    .arg(enclosureBase, item.guid);
    }
    text += QStringLiteral("</channel></rss>");
    return text.toUtf8();
}

inline QString pagingLinks(const LoopbackHttpServer& server, const QString& first, const QString& last,
                           const QString& next = {}) {
    QString links =
        QStringLiteral("<atom:link rel=\"first\" href=\"%1\"/><atom:link rel=\"last\" href=\"%2\"/>")
            .arg(server.urlString(first), server.urlString(last));
    // An empty `next`, as for a last page, leaves that link out.
    if (!next.isEmpty())
        links += QStringLiteral("<atom:link rel=\"next\" href=\"%1\"/>").arg(server.urlString(next));
    return links;
}

} // namespace feedtest
