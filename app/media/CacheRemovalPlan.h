#pragma once

#include <QDateTime>
#include <QList>

// What the storage limit needs to know of one downloaded episode.
struct CacheRemovalCandidate {
    bool newsMode = false; // its feed has "AutoDeleteNewsMode" on
    bool consumed = false; // played
    QDateTime lastDownloaded;
    qint32 feedRank = 0; // place of its feed in the subscriptions list
    QDateTime pubDate;
    bool starred = false;
    bool hasFile = false; // it has a final file URL
    qint64 fileSize = -1; // below 0: the size could not be read
};

// The order in which downloads go when room is made, and which of them go.
class CacheRemovalPlan {
public:
    // True when a goes before b: news-mode feeds first, then played episodes, then the earlier
    // download (both dated), then the feed lower in the list, then the earlier publication.
    static bool removesBefore(const CacheRemovalCandidate& a, const CacheRemovalCandidate& b);

    // The candidates' indexes in removal order (stable for equal ones).
    static QList<int> removalOrder(const QList<CacheRemovalCandidate>& candidates);

    // The indexes to remove, in order, to bring `used` bytes under `limit` bytes: starred
    // episodes and episodes without a file are skipped; an unreadable size ends the walk after
    // its own removal; a limit of 0 removes nothing. At exactly the limit the first one goes.
    static QList<int> removals(const QList<CacheRemovalCandidate>& candidates, quint64 used, quint64 limit);
};
