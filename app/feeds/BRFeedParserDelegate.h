#pragma once

#include "BRFeed.h"
#include "Error.h"
#include "Url.h"

#include <QList>
#include <QMap>
#include <QString>

#include <limits>

class BRFeedParser;

// Receives the outcome of a feed parser that has no blocks set. Every member is optional (the
// defaults do nothing) and is called on the main thread.
class BRFeedParserDelegate {
public:
    static constexpr quint64 kNotFound = quint64(std::numeric_limits<qint64>::max());

    virtual ~BRFeedParserDelegate() = default;

    virtual void feedParserWillParseFeedWithURL(BRFeedParser* parser, const Url& url);
    // The feed, or null when the server answered "not modified".
    virtual void feedParserDidParseFeed(BRFeedParser* parser, const BRFeedPtr& feed);
    virtual void feedParserDidEndWithError(BRFeedParser* parser, const Error& error);
    // Declared for completeness; never sent.
    virtual void feedParserDidCancel(BRFeedParser* parser);
    // The index of the alternate feed to switch to, or kNotFound to stay with this one.
    virtual quint64 feedParserShouldSwitchOneOfTheAlternativeFeeds(
        BRFeedParser* parser, const QList<QMap<QString, QString>>& alternatives, const BRFeedPtr& feed);
};
