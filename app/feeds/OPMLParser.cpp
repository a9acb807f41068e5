/*
 * Collects the attributes of outline elements through XMLElementScanner, after reducing the input
 * to bytes that are valid UTF-8. The asynchronous entry runs the same parse() on a pool thread and
 * carries a copy of the result to the main thread, where one of the two handlers is chosen.
 */
#include "OPMLParser.h"

#include "MainThread.h"
#include "XMLElementScanner.h"

#include <QRunnable>
#include <QStringDecoder>
#include <QThreadPool>

std::shared_ptr<OPMLParser> OPMLParser::opmlParserWithData(const QByteArray& data) {
    return std::make_shared<OPMLParser>(data);
}

QByteArray OPMLParser::decodedData(const QByteArray& data) {
    // Stateless makes a sequence cut off at the end of the data count as an error instead of being
    // held for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(data);
    if (!utf8.hasError())
        return data;
    // A single bad sequence sends the whole document through this filter: "Caf" followed by a lone
    // 0xE9 byte becomes "Caf", and well-formed accented characters elsewhere are dropped as well.
    QByteArray ascii;
    ascii.reserve(data.size());
    for (char c : data)
        if (static_cast<unsigned char>(c) < 0x80)
            ascii.append(c);
    return ascii;
}

Error OPMLParser::parse() {
    m_feeds.clear();
    XMLElementScanner scanner([this](const QString& name, const XMLElementScanner::Attributes& attributes) {
        if (name == QLatin1String("outline"))
            m_feeds.append(attributes);
    });
    return scanner.scan(decodedData(m_data));
}

void OPMLParser::parseWithCompletionHandler(CompletionHandler completion, ErrorHandler errorHandler) {
    // The copy held by the job keeps the parser alive while it reads. shared_from_this() requires
    // that a shared_ptr already owns this object, as opmlParserWithData() arranges.
    std::shared_ptr<OPMLParser> self = shared_from_this();
    QThreadPool::globalInstance()->start(
        [self, completion = std::move(completion), errorHandler = std::move(errorHandler)] {
            const Error error = self->parse();
            const QList<Outline> feeds = self->m_feeds;
            runOnMain([feeds, error, completion, errorHandler] {
                if (!feeds.isEmpty() || error.isNull()) {
                    if (completion)
                        completion(feeds);
                } else if (errorHandler) {
                    errorHandler(error);
                }
            });
        });
}
