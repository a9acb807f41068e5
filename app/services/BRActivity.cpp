/*
 * Holds the title, progress and context of one task behind a single mutex. Getters return copies
 * made under the lock; the title and progress setters store first and then signal, while a new
 * userInfo is stored without a signal.
 */
#include "BRActivity.h"

BRActivity::BRActivity(QObject* parent) : QObject(parent) {}

BRActivity::~BRActivity() = default;

QString BRActivity::title() const {
    QMutexLocker locker(&m_mutex);
    return m_title;
}

void BRActivity::setTitle(const QString& title) {
    {
        QMutexLocker locker(&m_mutex);
        m_title = title;
    }
    // Emitted after the lock is released: a directly connected slot may call title(), which would
    // deadlock on the non-recursive mutex.
    Q_EMIT titleChanged(title);
}

double BRActivity::progress() const {
    QMutexLocker locker(&m_mutex);
    return m_progress;
}

void BRActivity::setProgress(double progress) {
    {
        QMutexLocker locker(&m_mutex);
        m_progress = progress;
    }
    // Every set is announced, as observers of the property expect; views skip equal values.
    Q_EMIT progressChanged(progress);
}

QVariant BRActivity::userInfo() const {
    QMutexLocker locker(&m_mutex);
    return m_userInfo;
}

void BRActivity::setUserInfo(const QVariant& userInfo) {
    QMutexLocker locker(&m_mutex);
    m_userInfo = userInfo;
}
