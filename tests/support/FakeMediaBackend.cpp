/*
 * Acts as a media player whose progress the test decides. Requests change the state and are partly
 * recorded, while the test's own calls report readiness, loading, failures or the end. State is
 * set before its signal is emitted, and slots connected directly run before the call returns.
 */
#include "FakeMediaBackend.h"

void FakeMediaBackend::open(const Url& url, double startSeconds) {
    m_hasItem = true;
    m_url = url;
    m_start = startSeconds;
    m_time = 0;
    m_duration = 0;
    m_ranges.clear();
    m_likelyToKeepUp = false;
    m_bufferFull = false;
    m_endReached = false;
    m_movingVideo = false;
    m_error = Error();
    ++m_openCount;
    // Only a real change is signalled, and that happens before the status becomes Loading.
    if (m_rate != 0) {
        m_rate = 0;
        Q_EMIT rateChanged();
    }
    m_status = Status::Loading;
    Q_EMIT statusChanged();
}

// Emits nothing. The time and duration getters give 0 from here on because there is no item.
void FakeMediaBackend::close() {
    ++m_closeCount;
    m_hasItem = false;
    m_status = Status::Idle;
    m_rate = 0;
}

void FakeMediaBackend::setRate(double rate) {
    // Recorded even when the rate stays the same; changeRate() leaves no record.
    m_rates.append(rate);
    if (rate == m_rate)
        return;
    m_rate = rate;
    Q_EMIT rateChanged();
}

void FakeMediaBackend::seek(double seconds, SeekTolerance tolerance) {
    // Without an item the seek is neither recorded nor completed.
    if (!m_hasItem)
        return;
    m_seeks.append({seconds, tolerance});
    m_time = seconds;
    Q_EMIT seekCompleted();
}

void FakeMediaBackend::clearRecords() {
    m_seeks.clear();
    m_rates.clear();
}

void FakeMediaBackend::becomeReady(double duration, bool likelyToKeepUp, bool movingVideo) {
    m_duration = duration;
    // Playback begins at the start position that open() stored, not at 0.
    m_time = m_start;
    m_likelyToKeepUp = likelyToKeepUp;
    m_movingVideo = movingVideo;
    if (movingVideo)
        m_videoSize = QSize(640, 360);
    m_status = Status::Ready;
    Q_EMIT statusChanged();
}

void FakeMediaBackend::failWith(const Error& error) {
    m_error = error;
    m_status = Status::Failed;
    Q_EMIT statusChanged();
}

void FakeMediaBackend::setDuration(double seconds) {
    m_duration = seconds;
    Q_EMIT durationChanged();
}

void FakeMediaBackend::changeRate(double rate) {
    if (rate == m_rate)
        return;
    m_rate = rate;
    Q_EMIT rateChanged();
}

void FakeMediaBackend::setLoadedUntil(double seconds) {
    m_ranges = {{0, seconds}};
    Q_EMIT loadedTimeRangesChanged();
}

void FakeMediaBackend::setLikelyToKeepUp(bool likely) {
    m_likelyToKeepUp = likely;
    Q_EMIT playbackLikelyToKeepUpChanged();
}

void FakeMediaBackend::setBufferFull(bool full) {
    m_bufferFull = full;
    Q_EMIT playbackBufferFullChanged();
}

void FakeMediaBackend::reachEnd(bool endOfMedia) {
    m_endReached = true;
    m_endOfMedia = endOfMedia;
    if (m_rate != 0) {
        m_rate = 0;
        Q_EMIT rateChanged();
    }
    Q_EMIT endReached();
}
