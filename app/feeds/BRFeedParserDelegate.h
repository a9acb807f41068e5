#pragma once

#include "BRFeed.h"

#include <QList>
#include <QMap>
#include <QString>

#include <limits>

class BRFeedParser;

// Decides whether a feed parser switches to one of the alternate feeds its document names. The
// parser's worker needs the answer before it goes on, so the question is asked on the main thread
// while the worker waits: answer at once, without waiting on the parser. The outcome itself comes
// through the parser's completion blocks, the start of a fetch through its signal.
class BRFeedParserDelegate {
public:
    static constexpr quint64 kNotFound = quint64(std::numeric_limits<qint64>::max());

    virtual ~BRFeedParserDelegate() = default;

    // The index of the alternate feed to switch to, or kNotFound to stay with this one.
    virtual quint64 feedParserShouldSwitchOneOfTheAlternativeFeeds(
        BRFeedParser* parser, const QList<QMap<QString, QString>>& alternatives, const BRFeedPtr& feed) = 0;
};
