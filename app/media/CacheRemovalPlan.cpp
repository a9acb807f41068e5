/*
 * Chooses which downloads to delete when storage reaches its limit. removals() walks the
 * candidates in the order given by removesBefore() and subtracts file sizes from the excess until
 * none is left. It works on plain values and returns indexes into the caller's list, so the caller
 * does the deleting.
 */
#include "CacheRemovalPlan.h"

#include <algorithm>
#include <numeric>

bool CacheRemovalPlan::removesBefore(const CacheRemovalCandidate& a, const CacheRemovalCandidate& b) {
    if (a.newsMode != b.newsMode)
        return a.newsMode;
    if (a.consumed != b.consumed)
        return a.consumed;
    if (a.lastDownloaded.isValid() && b.lastDownloaded.isValid() && a.lastDownloaded != b.lastDownloaded)
        return a.lastDownloaded < b.lastDownloaded;
    if (a.feedRank != b.feedRank)
        return a.feedRank > b.feedRank;
    if (a.pubDate.isValid() && b.pubDate.isValid())
        return a.pubDate < b.pubDate;
    return false;
}

QList<int> CacheRemovalPlan::removalOrder(const QList<CacheRemovalCandidate>& candidates) {
    QList<int> order(candidates.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return removesBefore(candidates.at(a), candidates.at(b)); });
    return order;
}

QList<int> CacheRemovalPlan::removals(const QList<CacheRemovalCandidate>& candidates, quint64 used,
                                      quint64 limit) {
    QList<int> result;
    if (limit == 0 || used < limit)
        return result;
    // With 1000 used and a limit of 700 the excess is 300: a 200-byte file leaves 100, and a
    // following 150-byte file ends the walk.
    quint64 excess = used - limit;
    for (int index : removalOrder(candidates)) {
        const CacheRemovalCandidate& c = candidates.at(index);
        if (c.starred || !c.hasFile)
            continue;
        bool done = true;
        if (c.fileSize >= 0) {
            // The subtraction is capped at the excess because the unsigned value would otherwise
            // wrap to a huge number and the walk would go on.
            if (excess != 0)
                excess -= std::min<quint64>(quint64(c.fileSize), excess);
            done = excess == 0;
        }
        result.append(index);
        if (done)
            break;
    }
    return result;
}
