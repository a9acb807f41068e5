/*
 * Gathers changes to the queue and the index behind one timer and asks the owner, by signal, to
 * save only what changed.
 */
#include "CacheBookkeeping.h"

#include <QCoreApplication>
#include <QTimer>

#include <utility>

CacheBookkeeping::CacheBookkeeping(QObject* parent) : QObject(parent) {}

void CacheBookkeeping::queueChanged() {
    m_queueUnsaved = true;
    schedule();
}

void CacheBookkeeping::indexChanged() {
    m_indexUnsaved = true;
    schedule();
}

void CacheBookkeeping::schedule() {
    if (!m_timer) {
        m_timer = new QTimer(this);
        m_timer->setSingleShot(true);
        m_timer->setInterval(kSaveDelayMs);
        connect(m_timer, &QTimer::timeout, this, &CacheBookkeeping::writeNow);
        if (QCoreApplication* app = QCoreApplication::instance())
            connect(app, &QCoreApplication::aboutToQuit, this, &CacheBookkeeping::writeNow);
    }
    // A running timer is not restarted, so steady changes cannot put the save off: changes at 0
    // and 900 ms both go out at 1000 ms.
    if (!m_timer->isActive())
        m_timer->start();
}

void CacheBookkeeping::writeNow() {
    if (m_timer)
        m_timer->stop();
    // Each flag is cleared before its signal, so a change made by a slot is kept for the next
    // save.
    if (std::exchange(m_queueUnsaved, false))
        Q_EMIT queueDue();
    if (std::exchange(m_indexUnsaved, false))
        Q_EMIT indexDue();
}
