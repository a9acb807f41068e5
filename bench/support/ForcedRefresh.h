#pragma once

#include "NotificationCenter.h"
#include "SubscriptionManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

// Runs a forced refresh of every feed and waits for its end; milliseconds. For the benchmarks
// that link the subscription manager.
inline double benchForcedRefresh(SubscriptionManager* subscriptions) {
    bool finished = false;
    QObject observer;
    NotificationCenter::defaultCenter().addObserver(&observer,
                                                    SubscriptionManager::DidFinishRefreshingFeedsNotification,
                                                    [&](const Notification&) { finished = true; });
    QElapsedTimer timer;
    timer.start();
    subscriptions->refreshAllFeedsForce(true);
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return double(timer.nsecsElapsed()) / 1e6;
}
