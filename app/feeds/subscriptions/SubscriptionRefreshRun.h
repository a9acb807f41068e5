#pragma once

#include "Url.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

// What the subscription manager knows of its refresh run: the feeds still outstanding, the one
// announced last, the counts, and the failures of the feeds (worded for the listener).
struct SubscriptionRefreshRun {
    QList<Url> feedURLs;
    Url refreshedURL;
    qint64 newEpisodes = 0;
    qint64 totalFeeds = 0;
    bool endCheckScheduled = false;
    // Why each feed's last refresh failed, by its address; gone once it succeeded.
    QHash<QString, QString> failures;
    // The feeds whose failure this run has logged: a failing feed is logged once a run.
    QSet<QString> failuresLogged;
};
