/*
 * Supplies default answers to a feed parser: notifications are ignored, and the question about
 * alternate feeds returns kNotFound, so the parser stays with its feed.
 */
#include "BRFeedParserDelegate.h"

void BRFeedParserDelegate::feedParserWillParseFeedWithURL(BRFeedParser*, const Url&) {}
void BRFeedParserDelegate::feedParserDidParseFeed(BRFeedParser*, const BRFeedPtr&) {}
void BRFeedParserDelegate::feedParserDidEndWithError(BRFeedParser*, const Error&) {}
void BRFeedParserDelegate::feedParserDidCancel(BRFeedParser*) {}
quint64 BRFeedParserDelegate::feedParserShouldSwitchOneOfTheAlternativeFeeds(
    BRFeedParser*, const QList<QMap<QString, QString>>&, const BRFeedPtr&) {
    return kNotFound;
}
