/*
 * Hands functions to the application object's thread through queued calls, and delayed ones to a
 * timer. Without an application object there is no main thread, and the functions are dropped.
 */
#include "MainThread.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

bool isMainThread() {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void runOnMain(std::function<void()> fn) {
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

void runOnMain(QObject* context, std::function<void()> fn) {
    if (!context)
        return;
    // The function runs on the thread the context lives in, so the context must belong to the main
    // thread.
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

void runOnMainBlocking(const std::function<void()>& fn) {
    if (isMainThread()) {
        Q_ASSERT_X(false, "runOnMainBlocking", "called on the main thread");
        fn();
        return;
    }
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, fn, Qt::BlockingQueuedConnection);
}

void runAfter(QObject* context, double seconds, std::function<void()> fn) {
    // Rounds to the nearest millisecond: 0.0016 s gives 2, and negative delays give 0.
    QTimer::singleShot(std::max(0, int(seconds * 1000.0 + 0.5)), context, std::move(fn));
}
