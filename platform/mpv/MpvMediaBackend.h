#pragma once

#include "MediaBackend.h"

#include <QList>
#include <QPair>
#include <QString>

#include <atomic>

struct mpv_handle;
struct mpv_event;

// The media engine on libmpv. One handle lives as long as the object; items are loaded into it
// one after another. The handle reads no user configuration, runs no scripts or downloaders,
// loads no side files (covers, subtitles, audio tracks) and has no key bindings; it keeps the
// item open at its end and keeps the pitch at every speed. Events are drained on the main thread
// when libmpv wakes it; every call here returns without waiting for libmpv.
class MpvMediaBackend : public MediaBackend {
    Q_OBJECT
public:
    struct Options {
        // Empty: libmpv's choice. Tests use "null" for both.
        QString audioOutput;
        // "libmpv" leaves the picture to a render context the player view attaches.
        QString videoOutput = QStringLiteral("libmpv");
        // The name the sound server shows for the player's stream; empty: the application's name.
        QString clientName;
        // Further options set before the handle starts (tests: "ao-null-untimed").
        QList<QPair<QString, QString>> extraOptions;
    };

    explicit MpvMediaBackend(QObject* parent = nullptr);
    explicit MpvMediaBackend(const Options& options, QObject* parent = nullptr);
    ~MpvMediaBackend() override;

    // False when libmpv could not be started; every operation then does nothing and open fails.
    bool isValid() const { return m_mpv != nullptr; }

    void open(const Url& url, double startSeconds) override;
    void close() override;
    bool hasItem() const override { return m_hasItem; }
    Status status() const override { return m_status; }
    Error error() const override { return m_error; }
    double rate() const override;
    void setRate(double rate) override;
    void seek(double seconds, SeekTolerance tolerance) override;
    double currentTime() const override;
    double duration() const override;
    QList<TimeRange> loadedTimeRanges() const override;
    bool isPlaybackLikelyToKeepUp() const override;
    bool isPlaybackBufferFull() const override;
    bool isEndReached() const override { return m_endReached; }
    bool isEndOfMedia() const override { return m_endReached && m_endOfMedia; }
    bool hasMovingVideo() const override { return m_hasVideoTrack && !m_videoIsImage; }
    QSize videoSize() const override { return m_videoSize; }
    float volume() const override { return m_volume; }
    void setVolume(float volume) override;
    // Routed through PulseAudio ("pulse/" and the sink's name) unless another output was asked for.
    bool canRouteAudio() const override;
    void setAudioDevice(const QString& deviceUID) override;

    // The value of a handle option or property as text, for tests that check the hardening.
    QString propertyString(const QString& name) const;
    // The libmpv handle, for the picture's renderer (MpvVideoRenderer).
    mpv_handle* handle() const { return m_mpv; }

Q_SIGNALS:
    // The handle is about to end: whoever draws its picture lets go now.
    void aboutToEnd();

private:
    static void wakeup(void* context);
    void drainEvents();
    void handleEvent(const mpv_event& event);
    void handlePropertyChange(const mpv_event& event);
    void activateItem();
    void observeItemProperties();
    void forgetItem();
    void setStatus(Status status);
    void fail(const QString& description, int code);
    void updateDerivedState();
    void setPropertyAsync(const char* name, const QString& value);
    bool readToItsEnd() const;

    mpv_handle* m_mpv = nullptr;
    QString m_audioOutput;
    std::atomic<bool> m_drainQueued{false};

    // Each open starts a generation; replies and observations carry it so that anything of an
    // earlier item is recognised and dropped.
    quint64 m_generation = 1;
    qint64 m_entryId = -1;          // libmpv's id of the item we asked for, once it answered
    qint64 m_lastStartedEntry = -1; // the item libmpv started last
    bool m_active = false;          // libmpv is on our item; its events count
    bool m_fileLoaded = false;

    Url m_url;
    bool m_localFile = false;
    bool m_hasItem = false;
    Status m_status = Status::Idle;
    Error m_error;
    QString m_lastLogMessage;

    bool m_pause = true;
    bool m_pausedForCache = false;
    double m_speed = 1.0;
    double m_effectiveRate = 0;
    float m_volume = 1.0f;

    double m_time = 0;
    double m_duration = 0;
    bool m_endReached = false;
    bool m_endOfMedia = false;
    qint64 m_streamLength = -1; // the length a stream announced when it opened; -1 when none
    bool m_cacheIdle = false;
    double m_cacheDuration = 0;
    bool m_cacheEof = false;
    QList<TimeRange> m_ranges;
    bool m_likelyToKeepUp = false;
    bool m_bufferFull = false;
    bool m_hasVideoTrack = false;
    bool m_videoIsImage = false;
    QSize m_videoSize;
};
