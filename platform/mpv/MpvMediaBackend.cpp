/*
 * Drives one libmpv handle: open() sends loadfile, and libmpv's events come back through wakeup(),
 * which queues drainEvents() on this object's thread, where handleEvent() updates cached state and
 * emits signals. The playback getters answer from that cache. open() and close() both raise
 * m_generation, which tags load replies and item observations, so that those of an earlier item
 * are ignored. An item becomes active once its playlist entry id is known and that entry has
 * started, and Ready at the first playback restart after its file loaded. updateDerivedState()
 * works out rate and buffering from the cached values.
 */
#include "MpvMediaBackend.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtDebug>

#include <mpv/client.h>

#include <clocale>
#include <cmath>

namespace {

// Observations of the player as a whole (not of one item).
constexpr quint64 kPlayerObservation = 1;
// PulseAudio's client property of the program's icon, read from the environment.
const char* const kIconNameVariable = "PULSE_PROP_application.icon_name";
// Replies to commands whose outcome does not matter.
constexpr quint64 kIgnoredReply = 0;
// Loadfile replies carry the generation with this bit set, apart from observation tags.
constexpr quint64 kLoadReplyBit = quint64(1) << 62;

// Keeps NaN and infinity out of the cached state and out of command texts; comparisons with a
// stored NaN would be false from then on.
bool isFiniteNumber(double value) {
    return std::isfinite(value);
}

// Returns a pointer into the node, to be used no longer than the node lives. Null means that the
// node is no map or lacks the key, which nodeDouble() accepts.
const mpv_node* mapValue(const mpv_node& node, const char* key) {
    if (node.format != MPV_FORMAT_NODE_MAP || !node.u.list)
        return nullptr;
    for (int i = 0; i < node.u.list->num; ++i) {
        if (qstrcmp(node.u.list->keys[i], key) == 0)
            return &node.u.list->values[i];
    }
    return nullptr;
}

// Takes integers as well as doubles. The range parser passes NAN as the fallback, so that a
// missing bound fails its finite check.
double nodeDouble(const mpv_node* node, double fallback = 0) {
    if (!node)
        return fallback;
    if (node->format == MPV_FORMAT_DOUBLE)
        return node->u.double_;
    if (node->format == MPV_FORMAT_INT64)
        return double(node->u.int64);
    return fallback;
}

} // namespace

MpvMediaBackend::MpvMediaBackend(QObject* parent) : MpvMediaBackend(Options{}, parent) {}

MpvMediaBackend::MpvMediaBackend(const Options& options, QObject* parent) : MediaBackend(parent) {
    // libmpv refuses to start under a locale that writes numbers with a comma.
    std::setlocale(LC_NUMERIC, "C");
    m_mpv = mpv_create();
    // The object lives on without an engine: open() then reports a failure, and setRate() and
    // seek() do nothing.
    if (!m_mpv) {
        qWarning("MpvMediaBackend: libmpv could not be created");
        return;
    }

    struct Setting {
        const char* name;
        QString value;
        // A refused option stops the engine when this is true and is merely logged when false, for
        // options a given libmpv may not know.
        bool required;
    };
    const QList<Setting> settings = {
        // Nothing from the user's mpv folder, no scripts, no downloader helper.
        {"config", QStringLiteral("no"), true},
        {"load-scripts", QStringLiteral("no"), true},
        {"ytdl", QStringLiteral("no"), true},
        {"osc", QStringLiteral("no"), false},
        {"load-stats-overlay", QStringLiteral("no"), false},
        {"load-osd-console", QStringLiteral("no"), false},
        {"load-auto-profiles", QStringLiteral("no"), false},
        // No files picked up beside the media file, no embedded cover shown as video.
        {"cover-art-auto", QStringLiteral("no"), true},
        {"sub-auto", QStringLiteral("no"), true},
        {"audio-file-auto", QStringLiteral("no"), true},
        {"audio-display", QStringLiteral("no"), true},
        // The program handles input; the handle binds no keys.
        {"input-default-bindings", QStringLiteral("no"), true},
        {"input-vo-keyboard", QStringLiteral("no"), true},
        {"input-terminal", QStringLiteral("no"), false},
        {"terminal", QStringLiteral("no"), false},
        // Stay on the last frame at the end, like a paused player, and stay alive between items.
        {"keep-open", QStringLiteral("yes"), true},
        {"idle", QStringLiteral("yes"), true},
        {"force-window", QStringLiteral("no"), false},
        {"audio-pitch-correction", QStringLiteral("yes"), true},
        {"pause", QStringLiteral("yes"), true},
        // The sound server's mixer names the stream after this title: the episode's, without
        // libmpv's own name after it.
        {"title", QStringLiteral("${media-title}"), false},
    };
    // Turns false when a required option is refused. The remaining options are still tried, so the
    // log names every refusal.
    bool ok = true;
    auto setOption = [this, &ok](const char* name, const QString& value, bool required) {
        const int result = mpv_set_option_string(m_mpv, name, value.toUtf8().constData());
        if (result < 0) {
            qWarning("MpvMediaBackend: option %s=%s refused: %s", name, qUtf8Printable(value),
                     mpv_error_string(result));
            if (required)
                ok = false;
        }
    };
    // Must come before mpv_initialize(): settings such as config and load-scripts decide what it
    // loads.
    for (const Setting& setting : settings)
        setOption(setting.name, setting.value, setting.required);
    // The sound server's mixer names the stream after the program, not after libmpv, and shows the
    // program's icon: PulseAudio adds the application properties of the environment to those of
    // every client of this process (libmpv's included), unless the user set them already.
    const QString clientName =
        options.clientName.isEmpty() ? QCoreApplication::applicationName() : options.clientName;
    if (!clientName.isEmpty())
        setOption("audio-client-name", clientName, false);
    const QString iconName = QCoreApplication::instance()
                                 ? QCoreApplication::instance()->property("desktopFileName").toString()
                                 : QString();
    // Set before mpv_initialize(), so the variable is in place by the time libmpv opens a
    // connection to PulseAudio.
    if (!iconName.isEmpty() && !qEnvironmentVariableIsSet(kIconNameVariable))
        qputenv(kIconNameVariable, iconName.toUtf8());
    m_audioOutput = options.audioOutput;
    // An output that the caller named is required: the engine fails to start rather than play
    // somewhere else.
    if (!options.audioOutput.isEmpty())
        setOption("ao", options.audioOutput, true);
    if (!options.videoOutput.isEmpty())
        setOption("vo", options.videoOutput, true);
    // Applied last, so an extra option wins over a setting of the same name above. A refused one
    // stops the engine.
    for (const auto& extra : options.extraOptions)
        setOption(extra.first.toUtf8().constData(), extra.second, true);

    // Clearing the pointer leaves the same state as when mpv_create() failed, the one that the
    // null checks of the other methods expect.
    if (!ok || mpv_initialize(m_mpv) < 0) {
        qWarning("MpvMediaBackend: libmpv could not be started");
        mpv_terminate_destroy(m_mpv);
        m_mpv = nullptr;
        return;
    }
    // These messages collect in m_lastLogMessage, from which fail() adds the cause to its error
    // text.
    mpv_request_log_messages(m_mpv, "error");
    mpv_observe_property(m_mpv, kPlayerObservation, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(m_mpv, kPlayerObservation, "speed", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_mpv, kPlayerObservation, "volume", MPV_FORMAT_DOUBLE);
    mpv_set_wakeup_callback(m_mpv, &MpvMediaBackend::wakeup, this);
}

MpvMediaBackend::~MpvMediaBackend() {
    // Emitted while the handle still exists, so that listeners can finish with the player first.
    Q_EMIT aboutToEnd();
    if (m_mpv) {
        // No new wakeup may arrive once destruction starts. A drain that is already queued is
        // discarded by Qt, because this object is its context.
        mpv_set_wakeup_callback(m_mpv, nullptr, nullptr);
        mpv_terminate_destroy(m_mpv);
    }
}

void MpvMediaBackend::wakeup(void* context) {
    // Called on a libmpv thread: only queue one drain on the main thread.
    auto* self = static_cast<MpvMediaBackend*>(context);
    // One queued drain serves any number of wakeups: until drainEvents() clears the flag, further
    // ones return here.
    if (self->m_drainQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(
        self, [self] { self->drainEvents(); }, Qt::QueuedConnection);
}

void MpvMediaBackend::drainEvents() {
    // Cleared before the loop, not after it: an event arriving during the loop then queues another
    // drain. Cleared afterwards, its wakeup could be swallowed and the event would lie unread
    // until the next one.
    m_drainQueued.store(false);
    if (!m_mpv)
        return;
    for (;;) {
        // The zero timeout makes this a poll, so the event loop is not held up. The event is valid
        // until the next call, so handleEvent() copies what it keeps.
        mpv_event* event = mpv_wait_event(m_mpv, 0);
        if (!event || event->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(*event);
    }
}

void MpvMediaBackend::open(const Url& url, double startSeconds) {
    forgetItem();
    // From here on, replies and property changes that carry the earlier number count as stale.
    ++m_generation;
    m_url = url;
    m_localFile = url.isFileUrl();
    m_hasItem = true;
    m_error = Error();
    // Emptied for each item, so that an error text does not quote messages of the item before.
    m_lastLogMessage.clear();
    if (!m_mpv) {
        fail(QStringLiteral("The media engine is not available."), MPV_ERROR_UNINITIALIZED);
        return;
    }
    setStatus(Status::Loading);

    // Every item starts paused; the engine decides when to play.
    if (!m_pause) {
        // The cached value changes without waiting for libmpv's report, so that rate() already
        // answers 0 when updateDerivedState() emits rateChanged().
        m_pause = true;
        setPropertyAsync("pause", QStringLiteral("yes"));
        updateDerivedState();
    }

    const QByteArray target = (m_localFile ? url.toLocalFile() : url.absoluteString()).toUtf8();
    // A negative, infinite or NaN start becomes 0. A start of 90.5 is sent as `start=90.500`, with
    // a point whatever the user's locale.
    const double start = isFiniteNumber(startSeconds) && startSeconds > 0 ? startSeconds : 0;
    const QByteArray fileOptions = QStringLiteral("start=%1").arg(start, 0, 'f', 3).toUtf8();

    // Named arguments: the positional layout of loadfile differs between libmpv versions.
    char* keys[] = {const_cast<char*>("name"), const_cast<char*>("url"), const_cast<char*>("flags"),
                    const_cast<char*>("options")};
    // Keys and values pair up by index. The nodes merely point to the texts, so `target` and
    // `fileOptions` must live until the command is handed over; the casts are there because
    // libmpv's node type has no const.
    mpv_node values[4];
    values[0].format = MPV_FORMAT_STRING;
    values[0].u.string = const_cast<char*>("loadfile");
    values[1].format = MPV_FORMAT_STRING;
    values[1].u.string = const_cast<char*>(target.constData());
    values[2].format = MPV_FORMAT_STRING;
    values[2].u.string = const_cast<char*>("replace");
    values[3].format = MPV_FORMAT_STRING;
    values[3].u.string = const_cast<char*>(fileOptions.constData());
    mpv_node_list list{4, values, keys};
    mpv_node command;
    command.format = MPV_FORMAT_NODE_MAP;
    command.u.list = &list;
    // The generation returns with the reply, which also brings the playlist entry id needed to
    // recognise this item's start and end.
    const int result = mpv_command_node_async(m_mpv, kLoadReplyBit | m_generation, &command);
    // A command refused here gets no reply event, so the failure has to be reported now.
    if (result < 0)
        fail(QString::fromUtf8(mpv_error_string(result)), result);
}

void MpvMediaBackend::close() {
    // Read before the flag is cleared, so that closing an already closed player sends no stop
    // command.
    const bool hadItem = m_hasItem;
    forgetItem();
    // Raised here too, so that a late reply to the last loadfile can neither fail nor activate the
    // closed item.
    ++m_generation;
    m_hasItem = false;
    m_url = Url();
    if (m_mpv && hadItem) {
        const char* command[] = {"stop", nullptr};
        mpv_command_async(m_mpv, kIgnoredReply, command);
    }
    // Assigned directly, so closing emits no statusChanged().
    m_status = Status::Idle;
}

// Resets what belongs to the item and leaves pause, speed and volume, which belong to the player.
// Callers must raise m_generation after this and not before, since the observations are removed by
// the outgoing item's number.
void MpvMediaBackend::forgetItem() {
    if (m_mpv)
        mpv_unobserve_property(m_mpv, m_generation);
    // -1 means that the load reply has not brought an id yet; the start of a file cannot activate
    // an item in that state.
    m_entryId = -1;
    m_active = false;
    m_fileLoaded = false;
    m_time = 0;
    m_duration = 0;
    m_endReached = false;
    m_endOfMedia = false;
    m_streamLength = -1;
    m_pausedForCache = false;
    m_cacheIdle = false;
    m_cacheDuration = 0;
    m_cacheEof = false;
    m_ranges.clear();
    m_likelyToKeepUp = false;
    m_bufferFull = false;
    m_hasVideoTrack = false;
    m_videoIsImage = false;
    m_videoSize = QSize();
    // Forgetting the item also ends a wait for its cache. Unpaused at speed 1.5 but stalled, the
    // effective rate was 0; it goes back to 1.5 here, and that change is announced.
    const double oldRate = m_effectiveRate;
    m_effectiveRate = m_pause ? 0 : m_speed;
    if (oldRate != m_effectiveRate)
        Q_EMIT rateChanged();
}

void MpvMediaBackend::setStatus(Status status) {
    if (m_status == status)
        return;
    m_status = status;
    Q_EMIT statusChanged();
}

void MpvMediaBackend::fail(const QString& description, int code) {
    QString text = description;
    if (!m_lastLogMessage.isEmpty())
        text += QStringLiteral(" (%1)").arg(m_lastLogMessage);
    // The error is stored before setStatus(), so a slot of statusChanged() can read it. With
    // "Connection refused" logged, "loading failed" becomes "loading failed (Connection refused)".
    m_error = Error(kBrimletErrorDomain, code, text);
    // Later events of the failed item are ignored from here on.
    m_active = false;
    setStatus(Status::Failed);
}

void MpvMediaBackend::handleEvent(const mpv_event& event) {
    switch (event.event_id) {
    case MPV_EVENT_COMMAND_REPLY:
        // A reply to an earlier open() carries an older generation and is passed over, its error
        // included.
        if (event.reply_userdata == (kLoadReplyBit | m_generation)) {
            if (event.error < 0) {
                fail(QString::fromUtf8(mpv_error_string(event.error)), event.error);
                return;
            }
            const auto* reply = static_cast<const mpv_event_command*>(event.data);
            const mpv_node* id = reply ? mapValue(reply->result, "playlist_entry_id") : nullptr;
            if (id && id->format == MPV_FORMAT_INT64) {
                m_entryId = id->u.int64;
                // The start of the file may have been handled before this reply. The item is then
                // activated here; otherwise the START_FILE case does it, now that the id is known.
                if (m_lastStartedEntry == m_entryId)
                    activateItem();
            }
        }
        break;
    case MPV_EVENT_START_FILE: {
        const auto* start = static_cast<const mpv_event_start_file*>(event.data);
        // Remembered even when the item cannot be activated yet, so that a load reply coming later
        // can see that its entry has already started.
        m_lastStartedEntry = start ? start->playlist_entry_id : -1;
        if (m_status == Status::Loading && m_entryId >= 0 && m_lastStartedEntry == m_entryId)
            activateItem();
        else
            m_active = false;
        break;
    }
    case MPV_EVENT_FILE_LOADED:
        if (m_active) {
            m_fileLoaded = true;
            int64_t length = -1;
            // The size in bytes that the stream announces, kept because it can no longer be asked
            // for once the stream is closed. Zero or an unavailable value is stored as -1, an
            // unknown length.
            if (!m_localFile && mpv_get_property(m_mpv, "stream-end", MPV_FORMAT_INT64, &length) >= 0)
                m_streamLength = length > 0 ? length : -1;
        }
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        if (!m_active || !m_fileLoaded)
            break;
        // libmpv sends this event after loading and after a seek: the first one makes the item
        // Ready, and later ones complete a seek.
        if (m_status == Status::Loading) {
            // Runs before the status changes, so that slots hearing Ready find current buffering
            // values. While the status is still Loading, the two buffering signals are held back.
            updateDerivedState();
            setStatus(Status::Ready);
        } else {
            Q_EMIT seekCompleted();
        }
        break;
    case MPV_EVENT_END_FILE: {
        const auto* end = static_cast<const mpv_event_end_file*>(event.data);
        // The end of the entry that loadfile replaced arrives here as well; its id differs, so it
        // cannot end the new item.
        if (!end || !m_active || end->playlist_entry_id != m_entryId)
            break;
        if (end->reason == MPV_END_FILE_REASON_ERROR) {
            fail(QString::fromUtf8(mpv_error_string(end->error)), end->error);
        } else if (end->reason == MPV_END_FILE_REASON_EOF) {
            // An item that could not be kept open at its end (a stream that cannot seek). Its
            // bytes cannot be counted any more: without an announced length, its end is where
            // its data ended; with one, it may have broken off.
            m_active = false;
            if (m_status == Status::Loading) {
                fail(QStringLiteral("The media has nothing to play."), MPV_ERROR_LOADING_FAILED);
            } else if (!m_endReached) {
                // The eof-reached observation may have told of this end already; the flag keeps
                // endReached() to one signal for it.
                m_endReached = true;
                m_endOfMedia = m_localFile || m_streamLength < 0;
                Q_EMIT endReached();
            }
        } else {
            m_active = false;
        }
        break;
    }
    case MPV_EVENT_PROPERTY_CHANGE:
        handlePropertyChange(event);
        break;
    case MPV_EVENT_LOG_MESSAGE: {
        const auto* message = static_cast<const mpv_event_log_message*>(event.data);
        if (message && message->text) {
            // Kept together: the cause ("Connection refused") comes before the summary.
            const QString text = QString::fromUtf8(message->text).trimmed();
            // Messages are joined with "; ". Of the earlier text at most the last 400 characters
            // are kept, so a run of errors cannot make it grow without bound.
            if (!text.isEmpty())
                m_lastLogMessage = m_lastLogMessage.isEmpty()
                                       ? text
                                       : m_lastLogMessage.right(400) + QStringLiteral("; ") + text;
        }
        break;
    }
    default:
        break;
    }
}

void MpvMediaBackend::activateItem() {
    // A second activation would observe the properties twice under the same tag, and each change
    // would be reported twice.
    if (m_active)
        return;
    m_active = true;
    observeItemProperties();
}

void MpvMediaBackend::observeItemProperties() {
    // Observed anew for each item (tagged with its generation), so the first values reported
    // are those of this item, never left-overs of the one before.
    const quint64 tag = m_generation;
    mpv_observe_property(m_mpv, tag, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_mpv, tag, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_mpv, tag, "eof-reached", MPV_FORMAT_FLAG);
    mpv_observe_property(m_mpv, tag, "paused-for-cache", MPV_FORMAT_FLAG);
    mpv_observe_property(m_mpv, tag, "demuxer-cache-idle", MPV_FORMAT_FLAG);
    mpv_observe_property(m_mpv, tag, "demuxer-cache-duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(m_mpv, tag, "demuxer-cache-state", MPV_FORMAT_NODE);
    mpv_observe_property(m_mpv, tag, "current-tracks/video/image", MPV_FORMAT_FLAG);
    // The display width and height have the pixel aspect applied, so they can differ from the
    // coded size.
    mpv_observe_property(m_mpv, tag, "video-params/dw", MPV_FORMAT_INT64);
    mpv_observe_property(m_mpv, tag, "video-params/dh", MPV_FORMAT_INT64);
}

void MpvMediaBackend::handlePropertyChange(const mpv_event& event) {
    const auto* property = static_cast<const mpv_event_property*>(event.data);
    if (!property || !property->name)
        return;
    const QByteArray name(property->name);
    // A property without a value arrives with no format: flag() then answers false and number()
    // its fallback. The fallback thus decides whether the old value stays, as for the time, or is
    // cleared, as for the duration.
    const bool available = property->format != MPV_FORMAT_NONE && property->data;
    auto flag = [&] {
        return available && property->format == MPV_FORMAT_FLAG && *static_cast<int*>(property->data) != 0;
    };
    auto number = [&](double fallback) {
        if (!available)
            return fallback;
        if (property->format == MPV_FORMAT_DOUBLE)
            return *static_cast<double*>(property->data);
        if (property->format == MPV_FORMAT_INT64)
            return double(*static_cast<int64_t*>(property->data));
        return fallback;
    };

    // Handled ahead of the generation check, because pause, speed and volume hold whether or not
    // an item is active.
    if (event.reply_userdata == kPlayerObservation) {
        if (name == "pause") {
            if (available)
                m_pause = flag();
        } else if (name == "speed") {
            const double speed = number(m_speed);
            if (isFiniteNumber(speed) && speed > 0)
                m_speed = speed;
        } else if (name == "volume") {
            // libmpv counts in percent: 35 is stored as 0.35, and 130 is cut to 1.0.
            const double volume = number(m_volume * 100.0);
            if (isFiniteNumber(volume))
                m_volume = float(qBound(0.0, volume / 100.0, 1.0));
        }
        updateDerivedState();
        return;
    }
    if (event.reply_userdata != m_generation || !m_active)
        return; // an earlier item's value

    if (name == "time-pos") {
        // While no time is available the last position stays. A slightly negative one, such as
        // -0.02, reads as 0.
        const double time = number(m_time);
        if (isFiniteNumber(time))
            m_time = qMax(0.0, time);
    } else if (name == "duration") {
        const double duration = number(0);
        // 0 stands for an unknown length, as with a live stream.
        const double fixed = isFiniteNumber(duration) && duration > 0 ? duration : 0;
        if (fixed != m_duration) {
            m_duration = fixed;
            Q_EMIT durationChanged();
        }
        // The loaded range of a local file is its whole duration, worked out in
        // loadedTimeRanges(), so it changes along with this property.
        if (m_localFile)
            Q_EMIT loadedTimeRangesChanged();
    } else if (name == "eof-reached") {
        const bool reached = flag();
        if (reached && !m_endReached && m_status == Status::Ready) {
            // At its end the item rests paused on its last moment; the last reported time
            // trails it by what the output still held. A stream that broke off well before its
            // end keeps the time it reached: it must not pass for one played to its end.
            m_endReached = true;
            constexpr double kOutputSlack = 2.0;
            // With a duration of 1800 s, a last time of 1799.2 s becomes 1800, while a stream that
            // broke off at 900 s keeps 900.
            if (m_duration > 0 && m_duration - m_time < kOutputSlack)
                m_time = m_duration;
            if (!m_pause) {
                m_pause = true;
                setPropertyAsync("pause", QStringLiteral("yes"));
                // Sends rateChanged() before endReached(), so listeners of the end already see a
                // stopped player.
                updateDerivedState();
            }
            // Decided before the signal, so that a slot can tell a true end from a stream that
            // broke off.
            m_endOfMedia = readToItsEnd();
            Q_EMIT endReached();
        } else if (!reached) {
            // Seeking back from the end clears the flag, so that the end can be reached and
            // announced again.
            m_endReached = false;
        }
    } else if (name == "paused-for-cache") {
        m_pausedForCache = flag();
    } else if (name == "demuxer-cache-idle") {
        m_cacheIdle = flag();
    } else if (name == "demuxer-cache-duration") {
        const double duration = number(0);
        m_cacheDuration = isFiniteNumber(duration) ? duration : 0;
    } else if (name == "demuxer-cache-state") {
        QList<TimeRange> ranges;
        bool eof = false;
        if (available && property->format == MPV_FORMAT_NODE) {
            const auto& node = *static_cast<const mpv_node*>(property->data);
            const mpv_node* seekable = mapValue(node, "seekable-ranges");
            if (seekable && seekable->format == MPV_FORMAT_NODE_ARRAY && seekable->u.list) {
                for (int i = 0; i < seekable->u.list->num; ++i) {
                    const mpv_node& range = seekable->u.list->values[i];
                    // A range that lacks a bound yields NAN and is left out, as is one that ends
                    // before it starts.
                    const double start = nodeDouble(mapValue(range, "start"), NAN);
                    const double end = nodeDouble(mapValue(range, "end"), NAN);
                    if (isFiniteNumber(start) && isFiniteNumber(end) && end >= start)
                        ranges.append({start, end});
                }
            }
            const mpv_node* eofNode = mapValue(node, "eof");
            eof = eofNode && eofNode->format == MPV_FORMAT_FLAG && eofNode->u.flag;
        }
        m_cacheEof = eof;
        // The cache state is reported often during playback; the comparison spares listeners a
        // signal when the ranges are unchanged. A local file does not use them.
        if (!m_localFile && ranges != m_ranges) {
            m_ranges = ranges;
            Q_EMIT loadedTimeRangesChanged();
        }
    } else if (name == "current-tracks/video/image") {
        const bool hadMovingVideo = hasMovingVideo();
        // The property has a value when a video track is selected, and that value tells a still
        // picture from moving video. So its mere presence sets the first flag and its content the
        // second.
        m_hasVideoTrack = available;
        m_videoIsImage = flag();
        if (hadMovingVideo != hasMovingVideo())
            Q_EMIT videoChanged();
    } else if (name == "video-params/dw" || name == "video-params/dh") {
        // Bounded before the conversion to int; a missing dimension counts as 0.
        const int value = int(qBound(0.0, number(0), 100000.0));
        // Width and height arrive as separate events. Going from 640x360 to 1280x720 with the
        // width first, the size passes through 1280x360 and videoChanged() is sent twice.
        QSize size = m_videoSize;
        if (name == "video-params/dw")
            size.setWidth(value);
        else
            size.setHeight(value);
        if (size != m_videoSize) {
            m_videoSize = size;
            Q_EMIT videoChanged();
        }
    }
    updateDerivedState();
}

void MpvMediaBackend::updateDerivedState() {
    // A stall for the cache reads as rate 0 but leaves m_pause and m_speed alone, so the rate
    // comes back by itself when the cache has filled.
    const double rate = (m_pause || m_pausedForCache) ? 0 : m_speed;
    // The second half covers the moment just before Ready, when the file is loaded and the
    // PLAYBACK_RESTART case calls this ahead of setStatus().
    const bool ready = m_status == Status::Ready || (m_active && m_fileLoaded);
    // A stream with 12 s cached ahead is likely to keep up. One with 4 s is not, unless its reader
    // is idle or has reached the end of the data.
    const bool likely =
        ready && !m_pausedForCache && (m_localFile || m_cacheIdle || m_cacheEof || m_cacheDuration >= 10);
    // Stricter than `likely`: 12 s in the cache do not make it full while the reader still fetches
    // data.
    const bool full = ready && (m_localFile || m_cacheIdle || m_cacheEof);
    const bool rateChange = rate != m_effectiveRate;
    const bool likelyChange = likely != m_likelyToKeepUp;
    const bool fullChange = full != m_bufferFull;
    // All three values are stored before the first signal, so a slot sees them in agreement with
    // each other.
    m_effectiveRate = rate;
    m_likelyToKeepUp = likely;
    m_bufferFull = full;
    if (rateChange)
        Q_EMIT rateChanged();
    // Before Ready a change is stored without a signal; listeners read the value when the status
    // changes.
    if (likelyChange && m_status == Status::Ready)
        Q_EMIT playbackLikelyToKeepUpChanged();
    if (fullChange && m_status == Status::Ready)
        Q_EMIT playbackBufferFullChanged();
}

double MpvMediaBackend::rate() const {
    return m_effectiveRate;
}

void MpvMediaBackend::setRate(double rate) {
    if (!m_mpv || !isFiniteNumber(rate))
        return;
    // Zero and negative rates both pause. m_speed keeps its value, as the speed to go on with.
    if (rate <= 0) {
        m_pause = true;
        setPropertyAsync("pause", QStringLiteral("yes"));
    } else {
        m_speed = rate;
        m_pause = false;
        // The speed goes out before the pause is lifted, so that playback does not start for a
        // moment at the old speed. A rate of 1.5 is sent as `1.5000`.
        setPropertyAsync("speed", QString::number(rate, 'f', 4));
        setPropertyAsync("pause", QStringLiteral("no"));
    }
    updateDerivedState();
}

void MpvMediaBackend::seek(double seconds, SeekTolerance tolerance) {
    if (!m_mpv || !m_active || !isFiniteNumber(seconds))
        return;
    // A negative target becomes 0. In an item of 60 s, a target of 75.25 is sent as `75.250`,
    // while the cached time stops at 60.
    const double target = qMax(0.0, seconds);
    const QByteArray text = QString::number(target, 'f', 3).toUtf8();
    // Precise decodes up to the very moment; otherwise libmpv may land on a nearby keyframe, which
    // is quicker.
    const char* command[] = {"seek", text.constData(),
                             tolerance == SeekTolerance::Precise ? "absolute+exact" : "absolute+keyframes",
                             nullptr};
    // The reply is ignored, because the PLAYBACK_RESTART event is what leads to seekCompleted().
    mpv_command_async(m_mpv, kIgnoredReply, command);
    // Reads the target at once, as the position slider expects, until libmpv reports.
    m_time = m_duration > 0 ? qMin(target, m_duration) : target;
}

double MpvMediaBackend::currentTime() const {
    return m_hasItem ? m_time : 0;
}

double MpvMediaBackend::duration() const {
    return m_hasItem ? m_duration : 0;
}

QList<MediaBackend::TimeRange> MpvMediaBackend::loadedTimeRanges() const {
    if (!m_hasItem)
        return {};
    // A file on disk counts as loaded from 0 to its duration, and as having no range while the
    // duration is unknown.
    if (m_localFile)
        return m_duration > 0 ? QList<TimeRange>{{0, m_duration}} : QList<TimeRange>{};
    return m_ranges;
}

bool MpvMediaBackend::isPlaybackLikelyToKeepUp() const {
    return m_likelyToKeepUp;
}

bool MpvMediaBackend::isPlaybackBufferFull() const {
    return m_bufferFull;
}

void MpvMediaBackend::setVolume(float volume) {
    if (!std::isfinite(volume))
        return;
    // Stored even without an engine, so the cached volume still follows what was set.
    m_volume = qBound(0.0f, volume, 1.0f);
    if (m_mpv)
        setPropertyAsync("volume", QString::number(double(m_volume) * 100.0, 'f', 2));
}

bool MpvMediaBackend::canRouteAudio() const {
    // setAudioDevice() builds PulseAudio device names, which another chosen output could not use.
    // An empty choice leaves the output to libmpv and is accepted.
    return m_mpv && (m_audioOutput.isEmpty() || m_audioOutput == QLatin1String("pulse"));
}

void MpvMediaBackend::setAudioDevice(const QString& deviceUID) {
    if (!canRouteAudio())
        return;
    // A device `speakers` is sent as `pulse/speakers`; an empty one returns to libmpv's automatic
    // choice.
    setPropertyAsync("audio-device",
                     deviceUID.isEmpty() ? QStringLiteral("auto") : QStringLiteral("pulse/") + deviceUID);
}

void MpvMediaBackend::setPropertyAsync(const char* name, const QString& value) {
    // For a string libmpv expects the address of a char pointer, hence `&data`, and it copies the
    // text during the call, so the local buffer may go afterwards. Callers must have checked
    // m_mpv.
    QByteArray text = value.toUtf8();
    char* data = text.data();
    mpv_set_property_async(m_mpv, kIgnoredReply, name, MPV_FORMAT_STRING, &data);
}

// Every byte of the item was read: a local file, or a stream whose reader reached the size its
// server announced, where libmpv reports both. A stream that cannot tell counts as broken off.
bool MpvMediaBackend::readToItsEnd() const {
    if (!m_mpv)
        return false;
    if (m_localFile)
        return true;
    // A stream without a length ends where its data ends (mpv read to its end of file, not to
    // an error); one with a length must have delivered it.
    int64_t end = -1;
    // The size cannot be read now, so the length noted at loading decides: if none was announced,
    // the end of the data counts as the true end; if one was, the stream counts as broken off.
    if (mpv_get_property(m_mpv, "stream-end", MPV_FORMAT_INT64, &end) < 0 || end <= 0)
        return m_streamLength < 0;
    // Tags at a file's end (ID3v1, APE, Lyrics3) are left unread by the demuxer.
    constexpr int64_t kTrailingTagRoom = 32 * 1024;
    int64_t position = -1;
    // With 5000000 bytes announced and 32768 allowed for tags, a reader at 4967232 or beyond has
    // reached the end. An unreadable position counts as not reached.
    return mpv_get_property(m_mpv, "stream-pos", MPV_FORMAT_INT64, &position) >= 0 &&
           position >= end - kTrailingTagRoom;
}

// Asks libmpv directly instead of the cache. The answer is a null QString when there is no engine
// or the property has no value.
QString MpvMediaBackend::propertyString(const QString& name) const {
    if (!m_mpv)
        return {};
    char* value = mpv_get_property_string(m_mpv, name.toUtf8().constData());
    if (!value)
        return {};
    const QString text = QString::fromUtf8(value);
    // libmpv allocated the text, so its own function must free it, after the copy above is made.
    mpv_free(value);
    return text;
}
