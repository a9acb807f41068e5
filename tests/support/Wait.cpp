#include "Wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>

void runPendingEvents() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    // Bounded, so a source that is always ready (a busy socket) cannot keep the test here.
    for (int turn = 0; turn < 1000; ++turn) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!dispatcher || !dispatcher->processEvents(QEventLoop::AllEvents))
            break;
    }
}
