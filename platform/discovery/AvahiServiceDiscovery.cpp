/*
 * Runs the avahi client library on Qt's event loop and turns its callbacks into signals. The first
 * half fills avahi's poll table, with sockets served by QSocketNotifier and timeouts by QTimer;
 * the second holds the client and what was made from it. A publication or browse asked for before
 * the daemon runs is kept in Private and started from the client's state callback, while a resolve
 * goes straight to the client. Avahi's callbacks carry raw pointers to Private or to a
 * ResolveRequest, so these must keep their address until the avahi object using them is freed.
 */
#include "AvahiServiceDiscovery.h"

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/watch.h>

#include <sys/time.h>

#include <algorithm>
#include <vector>

// ---- The avahi main-loop interface over QSocketNotifier and QTimer ----

struct AvahiWatch {
    int fd = -1;
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    // The event of the latest callback, which watchGetEvents() answers when avahi asks.
    AvahiWatchEvent lastEvents = AvahiWatchEvent(0);
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;

    void fire(AvahiWatchEvent event) {
        // Stored before the call, because avahi may ask for the events from within it. The
        // callback may also free this watch, so nothing after it may touch a member.
        lastEvents = event;
        callback(this, fd, event, userdata);
    }
    // Matches the notifiers to the wanted events. A notifier is made the first time its direction
    // is wanted and afterwards only switched on or off, so avahi can call this from inside that
    // notifier's own signal. With AVAHI_WATCH_IN alone, reading is on and an existing write
    // notifier falls quiet.
    void update(AvahiWatchEvent events) {
        if (events & AVAHI_WATCH_IN) {
            if (!read) {
                read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
                QObject::connect(read.get(), &QSocketNotifier::activated, read.get(),
                                 [this] { fire(AVAHI_WATCH_IN); });
            }
            read->setEnabled(true);
        } else if (read) {
            read->setEnabled(false);
        }
        if (events & AVAHI_WATCH_OUT) {
            if (!write) {
                write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
                QObject::connect(write.get(), &QSocketNotifier::activated, write.get(),
                                 [this] { fire(AVAHI_WATCH_OUT); });
            }
            write->setEnabled(true);
        } else if (write) {
            // A socket is writable most of the time, so a write notifier left on would fire at
            // nearly every turn of the event loop.
            write->setEnabled(false);
        }
    }
};

struct AvahiTimeout {
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    QTimer timer;

    // `when` is an absolute time of the real-time clock; null disables the timeout.
    void update(const struct timeval* when) {
        // Any earlier deadline is dropped first, so a null `when` leaves the timer off.
        timer.stop();
        if (!when)
            return;
        struct timeval now {};
        gettimeofday(&now, nullptr);
        // The microsecond part may be negative and still adds up: from 12.9 s to 14.4 s gives 2 *
        // 1000 + (400000 - 900000) / 1000 = 1500 ms.
        const qint64 ms =
            (qint64(when->tv_sec) - now.tv_sec) * 1000 + (qint64(when->tv_usec) - now.tv_usec) / 1000;
        // A time already past gives 0 and fires at the next turn of the loop. The upper bound of
        // one day, 86400000 ms, keeps the value within an int.
        timer.start(int(std::clamp<qint64>(ms, 0, 24LL * 3600 * 1000)));
    }
};

namespace {

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent events, AvahiWatchCallback callback,
                     void* userdata) {
    auto* watch = new AvahiWatch;
    watch->fd = fd;
    watch->callback = callback;
    watch->userdata = userdata;
    watch->update(events);
    return watch;
}

void watchUpdate(AvahiWatch* watch, AvahiWatchEvent events) {
    watch->update(events);
}

AvahiWatchEvent watchGetEvents(AvahiWatch* watch) {
    return watch->lastEvents;
}

void watchFree(AvahiWatch* watch) {
    // Freed from inside its own callback at times: the notifiers go once control is back.
    if (watch->read)
        watch->read.release()->deleteLater();
    if (watch->write)
        watch->write.release()->deleteLater();
    delete watch;
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* when, AvahiTimeoutCallback callback,
                         void* userdata) {
    auto* timeout = new AvahiTimeout;
    timeout->callback = callback;
    timeout->userdata = userdata;
    // One firing for each update(): avahi sets a new time when it wants another.
    timeout->timer.setSingleShot(true);
    QObject::connect(&timeout->timer, &QTimer::timeout, &timeout->timer,
                     [timeout] { timeout->callback(timeout, timeout->userdata); });
    timeout->update(when);
    return timeout;
}

void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* when) {
    timeout->update(when);
}

void timeoutFree(AvahiTimeout* timeout) {
    timeout->timer.stop();
    timeout->timer.disconnect();
    delete timeout;
}

// A null C string becomes a null QString, so the callbacks can hand over whatever avahi gave them.
QString text(const char* value) {
    return value ? QString::fromUtf8(value) : QString();
}

// How long a resolution may stay unanswered before its timer has drop() free it; no signal tells
// of that.
constexpr int kResolveTimeoutMs = 10000;

} // namespace

// ---- The discovery ----

struct ResolveRequest {
    AvahiServiceDiscovery::Private* d = nullptr;
    DiscoveredService service;
    // The struct has no destructor to free this: drop() or the discovery's destructor does.
    AvahiServiceResolver* resolver = nullptr;
    // As a member it goes with the request, so a resolution that was answered cannot time out
    // later.
    QTimer timeout;
};

struct AvahiServiceDiscovery::Private {
    AvahiServiceDiscovery* q = nullptr;
    AvahiPoll poll{};
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    QList<AvahiServiceBrowser*> browsers;
    // Held by pointer so that a request keeps its address while the vector grows; avahi and the
    // timeout's lambda both refer to it by raw pointer.
    std::vector<std::unique_ptr<ResolveRequest>> resolvers;
    // Set when the client could not be made or has failed, and not cleared again. From then on
    // createService(), browse() and resolve() return at once.
    bool broken = false;

    // The publication asked for, kept to publish once the daemon runs and again under another name
    // after a collision.
    bool wantsPublication = false;
    QString name;
    QString type;
    quint16 port = 0;
    QHash<QString, QByteArray> txt;
    // Service types asked for before the daemon ran, started when the client reports that it runs.
    QStringList wantedBrowses;

    // The user of the discovery decides what to log.
    void fail(const QString& reason) { Q_EMIT q->failed(reason); }

    // Without a client there is no error number to ask for, so the text of the general failure is
    // used.
    QString lastError() const {
        return text(avahi_strerror(client ? avahi_client_errno(client) : AVAHI_ERR_FAILURE));
    }

    void clientStateChanged(AvahiClient* c, AvahiClientState state) {
        // Avahi first calls this from inside avahi_client_new(), before the constructor has the
        // returned pointer. Taking the client from the callback lets createService() and
        // startBrowse() use it already then.
        client = c;
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            if (wantsPublication && !group)
                createService();
            // The list is emptied before the loop, so a later return to the running state does not
            // browse the same types twice.
            for (const QString& t : std::exchange(wantedBrowses, {}))
                startBrowse(t);
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            if (group)
                avahi_entry_group_reset(group);
            break;
        case AVAHI_CLIENT_FAILURE:
            // The failure is told once, even if avahi reports the state again.
            if (!broken) {
                broken = true;
                fail(QStringLiteral("the local network service discovery stopped: %1").arg(lastError()));
            }
            break;
        case AVAHI_CLIENT_CONNECTING:
            break;
        }
    }

    void createService() {
        if (!client || broken)
            return;
        if (!group) {
            group = avahi_entry_group_new(
                client,
                [](AvahiEntryGroup* g, AvahiEntryGroupState state, void* userdata) {
                    static_cast<Private*>(userdata)->groupStateChanged(g, state);
                },
                this);
            if (!group) {
                fail(QStringLiteral("cannot publish the service: %1").arg(lastError()));
                return;
            }
        }
        AvahiStringList* list = nullptr;
        // Values go in with their size rather than as C strings, so a zero byte inside one does
        // not cut it short.
        for (auto it = txt.constBegin(); it != txt.constEnd(); ++it)
            list = avahi_string_list_add_pair_arbitrary(
                list, it.key().toUtf8().constData(), reinterpret_cast<const uint8_t*>(it.value().constData()),
                size_t(it.value().size()));
        const int error = avahi_entry_group_add_service_strlst(
            group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), name.toUtf8().constData(),
            type.toUtf8().constData(), nullptr, nullptr, port, list);
        // Freed before the result is looked at, so that none of the ways out below has to do it.
        avahi_string_list_free(list);
        // A name already taken on this machine is refused here at once. A clash with another host
        // shows up later, through groupStateChanged(); both lead to a new name.
        if (error == AVAHI_ERR_COLLISION) {
            renameAfterCollision();
            return;
        }
        if (error < 0 || avahi_entry_group_commit(group) < 0) {
            fail(QStringLiteral("cannot publish the service: %1").arg(text(avahi_strerror(error))));
            return;
        }
    }

    // Takes the next name avahi proposes, as "Radio" becomes "Radio #2", and publishes again. The
    // new name is stored, so published() tells the one really in use, and a further collision
    // continues from it.
    void renameAfterCollision() {
        char* other = avahi_alternative_service_name(name.toUtf8().constData());
        name = text(other);
        avahi_free(other);
        // Clears the entries made under the refused name, so that createService() fills an empty
        // group.
        if (group)
            avahi_entry_group_reset(group);
        createService();
    }

    void groupStateChanged(AvahiEntryGroup* g, AvahiEntryGroupState state) {
        // Avahi can report a state from inside avahi_entry_group_new(), before createService() has
        // the returned pointer.
        group = g;
        if (state == AVAHI_ENTRY_GROUP_ESTABLISHED)
            Q_EMIT q->published(name);
        else if (state == AVAHI_ENTRY_GROUP_COLLISION)
            renameAfterCollision();
        else if (state == AVAHI_ENTRY_GROUP_FAILURE)
            fail(QStringLiteral("publishing the service failed: %1").arg(lastError()));
    }

    // Both callers make sure first that the client is running. The browser stays until the
    // destructor frees it, so found and removed keep coming as services appear and vanish.
    void startBrowse(const QString& t) {
        AvahiServiceBrowser* browser = avahi_service_browser_new(
            client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, t.toUtf8().constData(), nullptr, AvahiLookupFlags(0),
            [](AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
               const char* n, const char* ty, const char* domain, AvahiLookupResultFlags, void* userdata) {
                auto* self = static_cast<Private*>(userdata);
                // The interface and protocol are part of what was found: a service seen over both
                // IPv4 and IPv6 gives two found signals, and resolve() passes the numbers back to
                // ask on the same path.
                DiscoveredService service{text(n), text(ty), text(domain), int(interface), int(protocol)};
                // The events that mark the end of the cached or first results match none of these
                // cases and send no signal.
                if (event == AVAHI_BROWSER_NEW)
                    Q_EMIT self->q->found(service);
                else if (event == AVAHI_BROWSER_REMOVE)
                    Q_EMIT self->q->removed(service);
                else if (event == AVAHI_BROWSER_FAILURE)
                    self->fail(
                        QStringLiteral("browsing the local network failed: %1").arg(self->lastError()));
            },
            this);
        if (browser)
            browsers.append(browser);
        else
            fail(QStringLiteral("cannot browse the local network: %1").arg(lastError()));
    }

    // Frees a resolution that answered or timed out.
    void drop(ResolveRequest* request) {
        // A request that is no longer in the list is left alone.
        for (auto it = resolvers.begin(); it != resolvers.end(); ++it) {
            if (it->get() == request) {
                if (request->resolver)
                    avahi_service_resolver_free(request->resolver);
                // Destroys the request together with its timer, so the pointer must not be used
                // after drop().
                resolvers.erase(it);
                return;
            }
        }
    }

    void resolved(ResolveRequest* request, AvahiResolverEvent event, const char* hostName,
                  const AvahiAddress* address, uint16_t p, AvahiStringList* list) {
        // A failed resolution ends like one that timed out: the request is freed and no signal is
        // sent.
        if (event != AVAHI_RESOLVER_FOUND || !address) {
            drop(request);
            return;
        }
        ResolvedService answer;
        // Everything needed is copied into the answer: the request is gone after drop(), and
        // avahi's pointers last no longer than this callback.
        answer.service = request->service;
        answer.hostName = text(hostName);
        char printed[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(printed, sizeof printed, address);
        answer.address = text(printed);
        answer.port = p;
        // A TXT entry `path=/feed` gives the key `path` with the value `/feed`. An entry without
        // an equals sign has no value and is kept as a key with a null QByteArray.
        for (AvahiStringList* item = list; item; item = avahi_string_list_get_next(item)) {
            char* key = nullptr;
            char* value = nullptr;
            size_t size = 0;
            if (avahi_string_list_get_pair(item, &key, &value, &size) == 0) {
                answer.txt.insert(text(key), value ? QByteArray(value, qsizetype(size)) : QByteArray());
                avahi_free(key);
                avahi_free(value);
            }
        }
        // The first answer frees the resolver, so further addresses of the same service give no
        // second signal. Doing it before the signal means that a slot calling resolve() finds this
        // request already gone.
        drop(request);
        Q_EMIT q->resolved(answer);
    }
};

AvahiServiceDiscovery::AvahiServiceDiscovery(QObject* parent)
    : ServiceDiscovery(parent), d(std::make_unique<Private>()) {
    d->q = this;
    // The table must be complete before avahi_client_new(), which makes watches and timeouts
    // through it. It lives in Private because avahi uses it for as long as the client exists.
    d->poll.userdata = d.get();
    d->poll.watch_new = watchNew;
    d->poll.watch_update = watchUpdate;
    d->poll.watch_get_events = watchGetEvents;
    d->poll.watch_free = watchFree;
    d->poll.timeout_new = timeoutNew;
    d->poll.timeout_update = timeoutUpdate;
    d->poll.timeout_free = timeoutFree;
    int error = 0;
    // With no flags set, avahi reports a missing daemon as an error right away instead of waiting
    // for one to appear.
    d->client = avahi_client_new(
        &d->poll, AvahiClientFlags(0),
        [](AvahiClient* c, AvahiClientState state, void* userdata) {
            static_cast<Private*>(userdata)->clientStateChanged(c, state);
        },
        d.get(), &error);
    if (!d->client) {
        d->broken = true;
        const QString reason =
            QStringLiteral("no local network service discovery (%1)").arg(text(avahi_strerror(error)));
        // Told once the caller is connected.
        QPointer<AvahiServiceDiscovery> self(this);
        QTimer::singleShot(0, this, [self, reason] {
            if (self)
                self->d->fail(reason);
        });
    }
}

// What was made from the client goes before the client, since avahi_client_free() would free it as
// well and leave these pointers dangling. Private itself is destroyed after this body, so the poll
// table still serves the calls avahi makes while it cleans up.
AvahiServiceDiscovery::~AvahiServiceDiscovery() {
    for (const auto& request : d->resolvers)
        avahi_service_resolver_free(request->resolver);
    d->resolvers.clear();
    for (AvahiServiceBrowser* browser : std::exchange(d->browsers, {}))
        avahi_service_browser_free(browser);
    if (d->group)
        avahi_entry_group_free(d->group);
    if (d->client)
        avahi_client_free(d->client);
}

void AvahiServiceDiscovery::publish(const QString& name, const QString& type, quint16 port,
                                    const QHash<QString, QByteArray>& txt) {
    // The request is stored first: if the daemon is not running yet, clientStateChanged()
    // publishes it from these fields.
    d->wantsPublication = true;
    d->name = name;
    d->type = type;
    d->port = port;
    d->txt = txt;
    if (d->client && !d->broken && avahi_client_get_state(d->client) == AVAHI_CLIENT_S_RUNNING)
        d->createService();
}

void AvahiServiceDiscovery::browse(const QString& type) {
    if (d->broken)
        return;
    // Avahi refuses a browser while the client is not running, so the type waits in the list until
    // then.
    if (d->client && avahi_client_get_state(d->client) == AVAHI_CLIENT_S_RUNNING)
        d->startBrowse(type);
    else
        d->wantedBrowses.append(type);
}

void AvahiServiceDiscovery::resolve(const DiscoveredService& service) {
    if (d->broken || !d->client)
        return;
    auto request = std::make_unique<ResolveRequest>();
    ResolveRequest* r = request.get();
    r->d = d.get();
    r->service = service;
    r->resolver = avahi_service_resolver_new(
        d->client, AvahiIfIndex(service.interfaceIndex), AvahiProtocol(service.protocol),
        service.name.toUtf8().constData(), service.type.toUtf8().constData(),
        service.domain.toUtf8().constData(), AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0),
        [](AvahiServiceResolver*, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event, const char*,
           const char*, const char*, const char* hostName, const AvahiAddress* address, uint16_t port,
           AvahiStringList* list, AvahiLookupResultFlags, void* userdata) {
            auto* request = static_cast<ResolveRequest*>(userdata);
            request->d->resolved(request, event, hostName, address, port, list);
        },
        r);
    // The local unique_ptr frees the request on this return; neither the timer nor the list has
    // seen it yet.
    if (!r->resolver)
        return;
    r->timeout.setSingleShot(true);
    QObject::connect(&r->timeout, &QTimer::timeout, this, [this, r] { d->drop(r); });
    r->timeout.start(kResolveTimeoutMs);
    // Moves the ownership to the list where drop() looks for it. `r` stays valid, as the request
    // itself does not move.
    d->resolvers.push_back(std::move(request));
}
