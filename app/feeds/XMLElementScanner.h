#pragma once

#include "Error.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>

// Walks an XML document with expat (no namespace processing) and reports every start tag with its
// name and attributes as written. Text and end tags are of no interest to the small formats that
// use it (OPML, podmarks). Deep nesting and huge element counts stop the reading with an error,
// so a hostile file cannot make the reader work without end.
class XMLElementScanner {
public:
    using Attributes = QMap<QString, QString>;
    using StartHandler = std::function<void(const QString& name, const Attributes& attributes)>;

    static constexpr int kMaximumDepth = 256;
    static constexpr qint64 kMaximumElements = 2'000'000;

    explicit XMLElementScanner(StartHandler handler) : m_handler(std::move(handler)) {}

    // Reads the whole document; the handler has seen every start tag before the error point.
    // Errors are in the XML reader's domain (expat's code plus 100; 512 for the limits above).
    Error scan(const QByteArray& data);

private:
    StartHandler m_handler;
};
