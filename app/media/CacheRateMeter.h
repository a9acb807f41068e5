#pragma once

#include <QDateTime>
#include <QtGlobal>

// The downloads' combined rate in bytes per second, taken over at least two seconds of received
// bytes. Main thread.
class CacheRateMeter {
public:
    void received(qint64 bytes);
    // Takes a new rate when two seconds have passed since the first bytes counted; true then.
    bool update();
    // Starts counting afresh (a pause or a resume).
    void restart();
    double rate() const { return m_rate; }

private:
    QDateTime m_since;
    qint64 m_bytes = 0;
    double m_rate = 0.0;
};
