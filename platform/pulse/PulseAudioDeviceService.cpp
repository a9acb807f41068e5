/*
 * Keeps a picture of the PulseAudio server's sinks and default output and turns its changes into
 * the device service's signals. Once the context is ready it subscribes to events, then asks for
 * the server info and the sinks; later events only trigger the same requests again. Answers arrive
 * in callbacks through the main loop and replace the stored state, which the getters read without
 * asking the server. A lost or refused connection is taken down and tried again after a growing
 * delay. Setters only send a request, and the stored state follows when the server reports the
 * change.
 */
#include "PulseAudioDeviceService.h"

#include "PulseLogging.h"
#include "PulseMainLoop.h"

#include <QTimer>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>

namespace {

// A server that is not there yet (starting with the session) is asked again soon, then less often.
constexpr int kFirstRetryMs = 200;
constexpr int kLongestRetryMs = 5000;

// The order of the tests decides: a raop sink gets its type whatever its bus says, and a known bus
// wins over the hardware flag. Thus only a sink with none of these buses can be virt, and a
// hardware sink left over gets 0. A missing property reads as an empty string.
quint64 transportTypeOf(const pa_sink_info* info) {
    const char* bus = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_BUS);
    const char* api = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_API);
    const QByteArray b(bus ? bus : ""), a(api ? api : "");
    if (a == "raop" || QByteArray(info->name).startsWith("raop_output"))
        return AudioDeviceService::fourCharCode("airp");
    if (b == "bluetooth" || a == "bluez")
        return AudioDeviceService::fourCharCode("blue");
    if (b == "usb")
        return AudioDeviceService::fourCharCode("usb ");
    if (b == "pci" || b == "isa")
        return AudioDeviceService::fourCharCode("bltn");
    if (b == "firewire")
        return AudioDeviceService::fourCharCode("1394");
    if (!(info->flags & PA_SINK_HARDWARE))
        return AudioDeviceService::fourCharCode("virt");
    return 0;
}

} // namespace

PulseAudioDeviceService::PulseAudioDeviceService(const QString& server, QObject* parent)
    : AudioDeviceService(parent), m_server(server) {
    // The context is built on this loop's api, so the loop has to exist before connecting.
    m_loop = new PulseMainLoop(this);
    connectToServer();
}

PulseAudioDeviceService::~PulseAudioDeviceService() {
    disconnectFromServer();
}

quint64 PulseAudioDeviceService::sourceIdentifierForPort(const QString& portName) {
    // FNV-1a over the name's UTF-8 bytes.
    quint64 hash = 14695981039346656037ULL;
    for (char c : portName.toUtf8()) {
        hash ^= quint8(c);
        hash *= 1099511628211ULL;
    }
    // 0 stands for no active source in currentDataSource(), so a port name must not hash to it.
    // The identifier depends on the name alone and stays the same from one listing to the next.
    return hash ? hash : 1;
}

// Expects that there is no context, since m_context is overwritten; the retry timer checks this
// before calling. Clearing the pending flag first lets a failure in here schedule the next
// attempt.
void PulseAudioDeviceService::connectToServer() {
    m_retryPending = false;
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Brimlet");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "org.brimlet.Brimlet");
    m_context = pa_context_new_with_proplist(m_loop->api(), "Brimlet", properties);
    pa_proplist_free(properties);
    if (!m_context) {
        qCWarning(lcPulse) << "Cannot create a PulseAudio context";
        return;
    }
    // Set before connecting, so that no change of state goes by unseen.
    pa_context_set_state_callback(m_context, &PulseAudioDeviceService::stateCallback, this);
    const QByteArray server = m_server.toUtf8();
    // An empty name becomes null, which makes libpulse choose the default server. The flag keeps
    // it from starting a server of its own.
    if (pa_context_connect(m_context, server.isEmpty() ? nullptr : server.constData(), PA_CONTEXT_NOAUTOSPAWN,
                           nullptr) < 0) {
        // The message is logged once per outage rather than at each retry; READY resets the flag.
        // The error is read here because disconnectFromServer() drops the context it belongs to.
        if (!m_unreachableReported)
            qCInfo(lcPulse) << "No PulseAudio server:" << pa_strerror(pa_context_errno(m_context));
        m_unreachableReported = true;
        disconnectFromServer();
        scheduleRetry();
    }
}

void PulseAudioDeviceService::scheduleRetry() {
    // A failed connect and a lost connection both end up here, and one pending timer serves both.
    if (m_retryPending)
        return;
    m_retryPending = true;
    QTimer::singleShot(m_retryMs, this, [this] {
        if (m_retryPending && !m_context)
            connectToServer();
    });
    // Doubles the wait for next time up to the limit: 200, 400, 800, 1600, 3200, then 5000,
    // because 6400 is too long. A successful connection starts again at 200.
    m_retryMs = qMin(m_retryMs * 2, kLongestRetryMs);
}

void PulseAudioDeviceService::disconnectFromServer() {
    if (!m_context)
        return;
    pa_context* context = m_context;
    // Cleared before the teardown, so code that runs during it finds no context, and a second call
    // does nothing.
    m_context = nullptr;
    // Disconnecting changes the state to terminated. With the callback still set, that would be
    // handled as a lost connection and start a retry, even from the destructor.
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    // Pending requests are cancelled with the connection: their callbacks never run.
    pa_context_disconnect(context);
    pa_context_unref(context);
}

void PulseAudioDeviceService::stateCallback(pa_context*, void* userdata) {
    static_cast<PulseAudioDeviceService*>(userdata)->contextStateChanged();
}

void PulseAudioDeviceService::contextStateChanged() {
    if (!m_context)
        return;
    switch (pa_context_get_state(m_context)) {
    case PA_CONTEXT_READY: {
        m_retryMs = kFirstRetryMs;
        m_unreachableReported = false;
        pa_context_set_subscribe_callback(
            m_context,
            [](pa_context*, pa_subscription_event_type_t type, uint32_t, void* userdata) {
                auto* self = static_cast<PulseAudioDeviceService*>(userdata);
                const int facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
                if (facility == PA_SUBSCRIPTION_EVENT_SINK)
                    self->requestSinks();
                else if (facility == PA_SUBSCRIPTION_EVENT_SERVER)
                    self->requestServerInfo();
            },
            this);
        // Subscribing goes before the first requests: a change that happens between them raises an
        // event and is asked for again. Unreferencing an operation only gives up our handle; the
        // request itself goes on.
        if (pa_operation* o = pa_context_subscribe(
                m_context, pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
                nullptr, nullptr))
            pa_operation_unref(o);
        requestServerInfo();
        requestSinks();
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED: {
        qCInfo(lcPulse) << "No connection to the PulseAudio server:"
                        << pa_strerror(pa_context_errno(m_context));
        // Leave the callback that is running before the context goes.
        QTimer::singleShot(0, this, [this] {
            disconnectFromServer();
            // Read before the state is cleared. The signals follow once everything is reset, so
            // their receivers already see that no devices are known.
            const bool wasReady = isReady();
            m_devices.reset();
            m_sinks.clear();
            m_order.clear();
            m_serverInfoKnown = false;
            m_defaultSinkName.clear();
            // A listing cut off by the lost connection never reports its end. Left set, this flag
            // would make requestSinks() wait for it forever after reconnecting.
            m_listing = false;
            m_listAgain = false;
            if (wasReady) {
                Q_EMIT readyChanged();
                Q_EMIT devicesChanged();
                Q_EMIT defaultOutputDeviceChanged();
            }
            scheduleRetry();
        });
        break;
    }
    default:
        break;
    }
}

void PulseAudioDeviceService::requestSinks() {
    if (!m_context)
        return;
    // One listing runs at a time because m_incoming is shared. Events that arrive meanwhile are
    // merged: five of them lead to one more listing, not five.
    if (m_listing) {
        m_listAgain = true;
        return;
    }
    m_listing = true;
    m_incoming.clear();
    pa_operation* o = pa_context_get_sink_info_list(
        m_context,
        [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
            // eol is 0 for a sink, positive at the end and negative on an error. Both nonzero
            // cases end the listing, so m_listing is always released.
            static_cast<PulseAudioDeviceService*>(userdata)->sinkListed(eol == 0 ? info : nullptr, eol != 0);
        },
        this);
    // Without an operation no callback will come, so the flag is taken back here.
    if (o)
        pa_operation_unref(o);
    else
        m_listing = false;
}

// Called once for each sink, which is collected in m_incoming, and once more at the end, when the
// collected list replaces the old one. Getters therefore never see half a listing.
void PulseAudioDeviceService::sinkListed(const pa_sink_info* info, bool last) {
    if (info) {
        Sink sink;
        sink.device.identifier = info->index;
        sink.device.uid = QString::fromUtf8(info->name);
        sink.device.name = QString::fromUtf8(info->description ? info->description : info->name);
        if (const char* vendor = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_VENDOR_NAME))
            sink.device.manufacturer = QString::fromUtf8(vendor);
        sink.device.transportType = transportTypeOf(info);
        for (uint32_t i = 0; i < info->n_ports; ++i) {
            const pa_sink_port_info* port = info->ports[i];
            const QString portName = QString::fromUtf8(port->name);
            const quint64 id = sourceIdentifierForPort(portName);
            sink.device.dataSources.append(
                {QString::fromUtf8(port->description ? port->description : port->name), id});
            sink.portNames.insert(id, portName);
            // active_port points to one of the entries in ports, so comparing addresses is enough;
            // it is null when no port is active.
            if (info->active_port == port)
                sink.activeSource = id;
        }
        m_incoming.append(sink);
        return;
    }
    if (!last)
        return;
    m_listing = false;
    const bool wasReady = isReady();
    const std::optional<QList<Device>> before = m_devices;
    const QHash<quint64, Sink> oldSinks = m_sinks;
    QList<Device> devices;
    m_sinks.clear();
    m_order.clear();
    for (const Sink& sink : std::as_const(m_incoming)) {
        devices.append(sink.device);
        m_sinks.insert(sink.device.identifier, sink);
        m_order.append(sink.device.identifier);
    }
    m_incoming.clear();
    m_devices = devices;
    if (!wasReady)
        Q_EMIT readyChanged();
    // The first listing counts as a change even if it is empty, since no list and an empty list
    // differ.
    if (before != m_devices)
        Q_EMIT devicesChanged();
    // Only sinks present in both listings are compared; a new sink is already covered by
    // devicesChanged.
    for (const Sink& sink : std::as_const(m_sinks)) {
        const auto old = oldSinks.constFind(sink.device.identifier);
        if (old != oldSinks.cend() && old->activeSource != sink.activeSource)
            Q_EMIT dataSourceChanged(sink.device.identifier);
    }
    if (m_listAgain) {
        // Cleared before asking again, so an event during the next listing can set it anew.
        m_listAgain = false;
        requestSinks();
    }
}

void PulseAudioDeviceService::requestServerInfo() {
    if (!m_context)
        return;
    pa_operation* o = pa_context_get_server_info(
        m_context,
        [](pa_context*, const pa_server_info* info, void* userdata) {
            static_cast<PulseAudioDeviceService*>(userdata)->serverInfoArrived(info);
        },
        this);
    if (o)
        pa_operation_unref(o);
}

void PulseAudioDeviceService::serverInfoArrived(const pa_server_info* info) {
    // libpulse passes null when the request failed; the last known name is kept then.
    if (!info)
        return;
    const QString name = QString::fromUtf8(info->default_sink_name ? info->default_sink_name : "");
    // The first answer counts as a change even when the name is empty, because the default was
    // unknown until then.
    const bool changed = !m_serverInfoKnown || name != m_defaultSinkName;
    m_serverInfoKnown = true;
    m_defaultSinkName = name;
    if (changed)
        Q_EMIT defaultOutputDeviceChanged();
}

// The pointer leads into m_sinks and holds only until the next listing replaces them.
const PulseAudioDeviceService::Sink* PulseAudioDeviceService::sinkFor(quint64 device) const {
    const auto it = m_sinks.constFind(device);
    return it == m_sinks.cend() ? nullptr : &*it;
}

std::optional<QList<AudioDeviceService::Device>> PulseAudioDeviceService::outputDevices() const {
    return m_devices;
}

// The server names its default sink, so it is looked up by uid. There is no answer until both the
// sinks and the server info have arrived, or when the named sink is not listed.
std::optional<quint64> PulseAudioDeviceService::defaultOutputDevice() const {
    if (!m_devices || !m_serverInfoKnown)
        return std::nullopt;
    for (const Sink& sink : m_sinks)
        if (sink.device.uid == m_defaultSinkName)
            return sink.device.identifier;
    return std::nullopt;
}

// True means that the request was sent, not that it succeeded; a refusal is only logged.
// m_defaultSinkName changes when the server's event brings new server info.
bool PulseAudioDeviceService::setDefaultOutputDevice(quint64 device) {
    const Sink* sink = sinkFor(device);
    if (!m_context || !sink)
        return false;
    pa_operation* o = pa_context_set_default_sink(
        m_context, sink->device.uid.toUtf8().constData(),
        [](pa_context* context, int success, void*) {
            if (!success)
                qCWarning(lcPulse) << "Setting the default output failed:"
                                   << pa_strerror(pa_context_errno(context));
        },
        nullptr);
    if (!o)
        return false;
    pa_operation_unref(o);
    return true;
}

bool PulseAudioDeviceService::hasDataSourceProperty(quint64 device) const {
    const Sink* sink = sinkFor(device);
    return sink && !sink->device.dataSources.isEmpty();
}

std::optional<quint64> PulseAudioDeviceService::currentDataSource(quint64 device) const {
    const Sink* sink = sinkFor(device);
    if (!sink || !sink->activeSource)
        return std::nullopt;
    return sink->activeSource;
}

bool PulseAudioDeviceService::setDataSource(quint64 device, quint64 source) {
    // The server knows ports by name, so the identifier is translated back through portNames,
    // which also rejects a source of another sink. Narrowing the device to 32 bits loses nothing,
    // as listed identifiers come from the sink's 32-bit index.
    const Sink* sink = sinkFor(device);
    if (!m_context || !sink || !sink->portNames.contains(source))
        return false;
    pa_operation* o = pa_context_set_sink_port_by_index(
        m_context, uint32_t(device), sink->portNames.value(source).toUtf8().constData(),
        [](pa_context* context, int success, void*) {
            if (!success)
                qCWarning(lcPulse) << "Selecting the output port failed:"
                                   << pa_strerror(pa_context_errno(context));
        },
        nullptr);
    if (!o)
        return false;
    pa_operation_unref(o);
    return true;
}
