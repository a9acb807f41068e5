#pragma once

#include "MediaBackend.h"

#include <QList>
#include <QStringList>

// A media engine driven by the test: it records what the engine asks and reports what the test
// makes happen (readiness, time, loading, the end, failures). Signals are emitted at once.
class FakeMediaBackend : public MediaBackend {
    Q_OBJECT
public:
    struct Seek {
        double seconds;
        SeekTolerance tolerance;
    };

    explicit FakeMediaBackend(QObject* parent = nullptr) : MediaBackend(parent) {}

    void open(const Url& url, double startSeconds) override;
    void close() override;
    bool hasItem() const override { return m_hasItem; }
    Status status() const override { return m_status; }
    Error error() const override { return m_error; }
    double rate() const override { return m_rate; }
    void setRate(double rate) override;
    void seek(double seconds, SeekTolerance tolerance) override;
    double currentTime() const override { return m_hasItem ? m_time : 0; }
    double duration() const override { return m_hasItem ? m_duration : 0; }
    QList<TimeRange> loadedTimeRanges() const override { return m_hasItem ? m_ranges : QList<TimeRange>{}; }
    bool isPlaybackLikelyToKeepUp() const override { return m_likelyToKeepUp; }
    bool isPlaybackBufferFull() const override { return m_bufferFull; }
    bool isEndReached() const override { return m_endReached; }
    bool isEndOfMedia() const override { return m_endReached && m_endOfMedia; }
    bool hasMovingVideo() const override { return m_movingVideo; }
    QSize videoSize() const override { return m_videoSize; }
    float volume() const override { return m_volume; }
    void setVolume(float volume) override { m_volume = volume; }
    bool canRouteAudio() const override { return routesAudio; }
    void setAudioDevice(const QString& deviceUID) override { audioDevices.append(deviceUID); }
    // Whether the player offers an output of its own, and the devices it was routed to.
    bool routesAudio = true;
    QStringList audioDevices;

    // What the engine asked.
    Url openedUrl() const { return m_url; }
    double openedStart() const { return m_start; }
    int openCount() const { return m_openCount; }
    int closeCount() const { return m_closeCount; }
    QList<Seek> seeks() const { return m_seeks; }
    QList<double> rates() const { return m_rates; }
    void clearRecords();

    // What the test makes happen.
    void becomeReady(double duration, bool likelyToKeepUp = true, bool movingVideo = false);
    void failWith(const Error& error);
    void setTime(double seconds) { m_time = seconds; }
    void setDuration(double seconds);
    // A rate changed behind the engine's back (a stall, another program).
    void changeRate(double rate);
    void setLoadedUntil(double seconds);
    void setLikelyToKeepUp(bool likely);
    void setBufferFull(bool full);
    // The end: the media's own (read to its last byte) or where the transfer broke off.
    void reachEnd(bool endOfMedia = false);

private:
    bool m_hasItem = false;
    Status m_status = Status::Idle;
    Error m_error;
    Url m_url;
    double m_start = 0;
    double m_rate = 0;
    double m_time = 0;
    double m_duration = 0;
    QList<TimeRange> m_ranges;
    bool m_likelyToKeepUp = false;
    bool m_bufferFull = false;
    bool m_endReached = false;
    bool m_endOfMedia = false;
    bool m_movingVideo = false;
    QSize m_videoSize;
    float m_volume = 1.0f;
    int m_openCount = 0;
    int m_closeCount = 0;
    QList<Seek> m_seeks;
    QList<double> m_rates;
};
