#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

// Writes an OPML 1.0 subscription list. Each outline is a table with "text", "type", "xmlUrl"
// and optionally "htmlUrl"; a value the table lacks is written empty.
class OPMLWriter {
public:
    using Outline = QMap<QString, QString>;

    static OPMLWriter opmlWriterWithFeeds(const QList<Outline>& feeds) { return OPMLWriter(feeds); }
    explicit OPMLWriter(QList<Outline> feeds) : m_feeds(std::move(feeds)) {}

    const QList<Outline>& feeds() const { return m_feeds; }

    // The document, UTF-8, created and modified now.
    QByteArray dataWithTitle(const QString& title) const;
    // The same at a given moment.
    QByteArray dataWithTitle(const QString& title, const QDateTime& created) const;

    // "Tue, 15 Dec 2026 09:05:07 GMT".
    static QString formattedDate(const QDateTime& date);

private:
    QList<Outline> m_feeds;
};
