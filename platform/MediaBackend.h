#pragma once

#include "Error.h"
#include "Url.h"

#include <QList>
#include <QObject>
#include <QSize>

// What the playback engine needs of a media engine: one item open at a time, opened from a file
// or an http(s) URL at a start position, played at a rate (0 = paused) with its pitch kept,
// seeked, and followed through its time, duration, loaded ranges, readiness, end and errors.
// Every signal is delivered on the main thread, and only for the item opened last: events of an
// earlier item are dropped.
class MediaBackend : public QObject {
    Q_OBJECT
public:
    enum class Status { Idle, Loading, Ready, Failed };
    enum class SeekTolerance { Default, Precise };

    struct TimeRange {
        double start = 0;
        double end = 0;
        bool operator==(const TimeRange& other) const { return start == other.start && end == other.end; }
    };

    explicit MediaBackend(QObject* parent = nullptr) : QObject(parent) {}
    ~MediaBackend() override = default;

    // Replaces whatever is open. The item starts paused; it becomes Ready once it is loaded and
    // positioned at startSeconds (0 = its beginning), or Failed.
    virtual void open(const Url& url, double startSeconds) = 0;
    // Stops and forgets the open item; no further events for it.
    virtual void close() = 0;

    virtual bool hasItem() const = 0;
    virtual Status status() const = 0;
    virtual Error error() const = 0;

    // 0 while paused (or stalled waiting for data), else the speed it plays at.
    virtual double rate() const = 0;
    // 0 pauses; a positive rate plays at that speed with the pitch kept.
    virtual void setRate(double rate) = 0;

    virtual void seek(double seconds, SeekTolerance tolerance) = 0;

    // Seconds from the item's start; 0 without an item.
    virtual double currentTime() const = 0;
    // Seconds; 0 while unknown (not loaded yet, a live stream).
    virtual double duration() const = 0;
    // The parts of the media that are loaded, in seconds, in order.
    virtual QList<TimeRange> loadedTimeRanges() const = 0;
    virtual bool isPlaybackLikelyToKeepUp() const = 0;
    virtual bool isPlaybackBufferFull() const = 0;
    // True once the item has played to its end (it stays open at the end).
    virtual bool isEndReached() const = 0;
    // True when the end reached is the media's own end: every byte of it was read. False when
    // the transfer broke off before it, or when that cannot be told.
    virtual bool isEndOfMedia() const { return false; }

    // A video track that is not a still picture, and its display size in pixels.
    virtual bool hasMovingVideo() const = 0;
    virtual QSize videoSize() const = 0;

    // 0 to 1; kept across items.
    virtual float volume() const = 0;
    virtual void setVolume(float volume) = 0;

    // Whether this player can be routed to an output device of its own, and the routing: the
    // device's UID (AudioDeviceService), empty for the system's default output. Kept across items.
    virtual bool canRouteAudio() const { return false; }
    virtual void setAudioDevice(const QString& deviceUID) { Q_UNUSED(deviceUID); }

Q_SIGNALS:
    void statusChanged();
    void rateChanged();
    void durationChanged();
    void loadedTimeRangesChanged();
    void playbackLikelyToKeepUpChanged();
    void playbackBufferFullChanged();
    void videoChanged();
    void endReached();
    // A seek has been carried out and the time reads the new position.
    void seekCompleted();
};
