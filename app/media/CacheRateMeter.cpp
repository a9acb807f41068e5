/*
 * Adds up received bytes from the first received() call and turns them into a rate in update():
 * 3,000,000 bytes over 2.5 seconds give 1,200,000 per second.
 */
#include "CacheRateMeter.h"

void CacheRateMeter::received(qint64 bytes) {
    if (!m_since.isValid()) {
        m_since = QDateTime::currentDateTimeUtc();
        m_bytes = 0;
    }
    m_bytes += bytes;
}

bool CacheRateMeter::update() {
    if (!m_since.isValid())
        return false;
    const double seconds = double(m_since.msecsTo(QDateTime::currentDateTimeUtc())) / 1000.0;
    if (seconds < 2.0)
        return false;
    m_rate = double(m_bytes) / seconds;
    restart();
    return true;
}

// An invalid start time means nothing is being counted; the last rate stays readable.
void CacheRateMeter::restart() {
    m_since = QDateTime();
    m_bytes = 0;
}
