#pragma once

#include "Error.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>

// Reads the outlines of an OPML document: one attribute table per "outline" element, at any
// depth, in document order, attribute names as written. Any OPML version is accepted.
class OPMLParser : public std::enable_shared_from_this<OPMLParser> {
public:
    using Outline = QMap<QString, QString>;
    using CompletionHandler = std::function<void(const QList<Outline>& feeds)>;
    using ErrorHandler = std::function<void(const Error& error)>;

    static std::shared_ptr<OPMLParser> opmlParserWithData(const QByteArray& data);
    explicit OPMLParser(QByteArray data) : m_data(std::move(data)) {}

    const QByteArray& data() const { return m_data; }
    // The outlines read so far.
    QList<Outline> feeds() const { return m_feeds; }

    // Reads on a background thread and reports on the main thread: the outlines when there are
    // any (also when the reading stopped at an error after them); otherwise the error to the error
    // handler; a document that reads cleanly but has no outline completes with an empty list, so
    // the caller always hears exactly once (when it gave the block that applies).
    void parseWithCompletionHandler(CompletionHandler completion, ErrorHandler errorHandler);

    // The reading itself, on the calling thread. Returns the reader's error (null when clean).
    Error parse();

    // UTF-8 as it is; anything else read as ASCII, other bytes dropped.
    static QByteArray decodedData(const QByteArray& data);

private:
    QByteArray m_data;
    QList<Outline> m_feeds;
};
