/*
 * Sends small UDP datagrams that name what this installation has synced and turns those of others
 * into notifications. Outgoing, updatePushInfo() packs the identity, ids and classes set
 * beforehand, and a timer repeats the send. Incoming, a datagram is checked, matched against the
 * push ids already heard, merged with waiting pushes of its account and posted after a delay. The
 * listener exists only while the manager is enabled and the network is good enough; stopping it
 * stops the repeat timer too.
 */
#include "AMLocalSyncServiceManager.h"

#include "BRApplication.h"
#include "NotificationCenter.h"
#include "SyncLogging.h"
#include "UserDefaults.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

const QString AMLocalSyncServiceManager::kDidReceiveLocalPushNotification =
    QStringLiteral("TLLocalSyncServiceManagerDidReceiveLocalPushNotification");
const char AMLocalSyncServiceManager::kMagic[] = "TORVELAN_LOCAL_PUSH_02";

namespace {
// Length of kMagic without its terminating zero; with the four length bytes it makes up
// kHeaderSize, 22 + 4 = 26, so the three must change together.
constexpr int kMagicSize = 22;
constexpr int kPublishIntervalMs = 2000;
constexpr int kEnablingIntervalMs = 10000;
constexpr int kResends = 10;
constexpr int kMaximumIdLength = 200;
constexpr int kMaximumPendingAccounts = 16;
// The listener runs while the network is reachable, pushes go out from the same class on.
constexpr int kReachable = 6;

// Zero, negative numbers and anything above 65535 give the default port, so the narrowing cast
// never wraps a value such as 65537 round to 1.
quint16 portSetting(const QString& key) {
    const qint64 value = UserDefaults::standardUserDefaults().integerForKey(key);
    return value > 0 && value < 65536 ? quint16(value) : AMLocalSyncServiceManager::kDefaultPort;
}

QHostAddress addressSetting(const QString& key, const QHostAddress& fallback) {
    const QString value = UserDefaults::standardUserDefaults().stringForKey(key);
    const QHostAddress address(value);
    return value.isEmpty() || address.isNull() ? fallback : address;
}

bool isShortString(const QJsonValue& value) {
    return value.isString() && !value.toString().isEmpty() && value.toString().size() <= kMaximumIdLength;
}
} // namespace

AMLocalSyncServiceManager::Endpoints AMLocalSyncServiceManager::endpointsFromSettings() {
    Endpoints endpoints;
    endpoints.listenAddress =
        addressSetting(QStringLiteral("LocalPushListenAddress"), QHostAddress(QHostAddress::AnyIPv4));
    endpoints.listenPort = portSetting(QStringLiteral("LocalPushPort"));
    endpoints.broadcastAddress = addressSetting(QStringLiteral("LocalPushBroadcastAddress"), QHostAddress());
    endpoints.sendPort = portSetting(QStringLiteral("LocalPushSendPort"));
    return endpoints;
}

// The endpoints are read once, at the first call, so later changes to the settings do not move the
// sockets. qApp owns the instance, so the application object has to exist by then.
AMLocalSyncServiceManager* AMLocalSyncServiceManager::sharedManager() {
    static AMLocalSyncServiceManager* shared = new AMLocalSyncServiceManager(endpointsFromSettings(), qApp);
    return shared;
}

AMLocalSyncServiceManager::AMLocalSyncServiceManager(const Endpoints& endpoints, QObject* parent)
    : QObject(parent), m_endpoints(endpoints) {
    m_postTimer = new QTimer(this);
    m_postTimer->setSingleShot(true);
    connect(m_postTimer, &QTimer::timeout, this, &AMLocalSyncServiceManager::postPending);
    connect(BRApplication::sharedApplication(), &BRApplication::networkAccessTechnologyChanged, this,
            [this] { reevaluateListener(); });
}

AMLocalSyncServiceManager::~AMLocalSyncServiceManager() = default;

void AMLocalSyncServiceManager::setEnabled(bool enabled) {
    if (m_enabled == enabled)
        return;
    m_enabled = enabled;
    reevaluateListener();
}

bool AMLocalSyncServiceManager::isListening() const {
    return m_listener != nullptr;
}

bool AMLocalSyncServiceManager::isPushTimerRunning() const {
    return m_pushTimer && m_pushTimer->isActive();
}

// ---- Listening ----

void AMLocalSyncServiceManager::reevaluateListener() {
    // Brings the listener in line with the two conditions and does nothing when it already is.
    // After a failed bind m_listener is still null, so the next network change or re-enabling
    // tries again.
    const bool wanted =
        m_enabled && BRApplication::sharedApplication()->networkAccessTechnology() >= kReachable;
    if (wanted && !m_listener)
        startListener();
    else if (!wanted && m_listener)
        stopListener();
}

void AMLocalSyncServiceManager::startListener() {
    auto* socket = new QUdpSocket(this);
    if (!socket->bind(m_endpoints.listenAddress, m_endpoints.listenPort,
                      QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        if (!m_bindFailureLogged)
            qCCritical(lcSync).noquote()
                << QStringLiteral("could not bind local notification port: %1").arg(m_endpoints.listenPort);
        m_bindFailureLogged = true;
        delete socket;
        return;
    }
    m_bindFailureLogged = false;
    m_listener = socket;
    connect(socket, &QUdpSocket::readyRead, this, &AMLocalSyncServiceManager::readDatagrams);
    // Enabling tells the others that this installation is back, for a while.
    stopPushTimer();
    startPushTimer(kEnablingIntervalMs);
}

void AMLocalSyncServiceManager::stopListener() {
    stopPushTimer();
    delete m_listener;
    m_listener = nullptr;
}

void AMLocalSyncServiceManager::readDatagrams() {
    while (m_listener && m_listener->hasPendingDatagrams()) {
        // The buffer has the maximum size, so a longer datagram arrives cut off; its true length
        // then exceeds the 1974 bytes left after the header and pushFromDatagram() refuses it.
        QByteArray datagram(kMaximumDatagramSize, Qt::Uninitialized);
        const qint64 size = m_listener->readDatagram(datagram.data(), datagram.size());
        if (size <= 0)
            continue;
        datagram.truncate(size);
        if (const auto push = pushFromDatagram(datagram))
            received(*push);
    }
}

std::optional<QVariantMap> AMLocalSyncServiceManager::pushFromDatagram(const QByteArray& datagram) {
    if (datagram.size() < kHeaderSize || datagram.size() > kMaximumDatagramSize ||
        !datagram.startsWith(QByteArray(kMagic, kMagicSize)))
        return std::nullopt;
    const quint32 length = qFromLittleEndian<quint32>(datagram.constData() + kMagicSize);
    // The size was checked above, so the subtraction cannot go negative. Bytes beyond the stated
    // length are ignored: with 130 bytes and a length of 100, 100 are parsed and 4 are left over.
    if (length > quint32(datagram.size() - kHeaderSize))
        return std::nullopt;
    const QJsonDocument json = QJsonDocument::fromJson(datagram.mid(kHeaderSize, qsizetype(length)));
    if (!json.isObject())
        return std::nullopt;
    const QJsonObject push = json.object();
    // Every field it reads has the kind it must have.
    if (!isShortString(push.value(QStringLiteral("pushId"))) ||
        !isShortString(push.value(QStringLiteral("deviceId"))))
        return std::nullopt;
    if (push.contains(QStringLiteral("uuid")) && !isShortString(push.value(QStringLiteral("uuid"))))
        return std::nullopt;
    const QJsonValue classes = push.value(QStringLiteral("changedObjectClasses"));
    if (!classes.isUndefined()) {
        if (!classes.isArray())
            return std::nullopt;
        for (const QJsonValue& item : classes.toArray()) {
            if (!isShortString(item))
                return std::nullopt;
        }
    }
    return push.toVariantMap();
}

void AMLocalSyncServiceManager::received(const QVariantMap& push) {
    const QString pushId = push.value(QStringLiteral("pushId")).toString();
    // Drops this installation's own broadcasts, which its listener can hear too, and the resends
    // of a push already heard, since these carry the same pushId.
    if (push.value(QStringLiteral("deviceId")).toString() == m_deviceId || m_receivedPushIds.contains(pushId))
        return;
    m_receivedPushIds.insert(pushId);
    m_receivedOrder.enqueue(pushId);
    // The queue holds the same ids as the set in order of arrival, so both shrink together: the
    // 1025th id pushes out the first.
    while (m_receivedOrder.size() > kRememberedPushes)
        m_receivedPushIds.remove(m_receivedOrder.dequeue());

    // Pushes of one account heard within the interval become one, with every class they name.
    const QString account = push.value(QStringLiteral("uuid")).toString();
    bool merged = false;
    for (QVariantMap& pending : m_pending) {
        if (pending.value(QStringLiteral("uuid")).toString() != account)
            continue;
        QStringList classes = pending.value(QStringLiteral("changedObjectClasses")).toStringList();
        for (const QString& c : push.value(QStringLiteral("changedObjectClasses")).toStringList()) {
            if (!classes.contains(c))
                classes.append(c);
        }
        // The merged entry keeps the pushId and deviceId of the first push; just its classes grow.
        // Pushes without a uuid count as one account.
        pending.insert(QStringLiteral("changedObjectClasses"), classes);
        merged = true;
    }
    if (!merged) {
        if (m_pending.size() >= kMaximumPendingAccounts)
            return;
        m_pending.append(push);
    }
    if (m_postTimer->isActive())
        return;
    // Before the first post the interval counts as over, so the timer starts at 0 and posts on a
    // coming turn of the event loop. 1200 ms after a post it waits 3800 ms; after 7000 ms the
    // difference is negative and becomes 0.
    const qint64 since = m_lastPost.isValid() ? m_lastPost.elapsed() : kMinimumPostIntervalMs;
    m_postTimer->start(int(std::max<qint64>(0, kMinimumPostIntervalMs - since)));
}

void AMLocalSyncServiceManager::postPending() {
    // Empties the list before posting, so that pushes arriving while observers run start a new
    // batch instead of changing the one being walked.
    const QList<QVariantMap> pending = std::exchange(m_pending, {});
    if (pending.isEmpty())
        return;
    m_lastPost.start();
    for (const QVariantMap& push : pending)
        NotificationCenter::defaultCenter().post(kDidReceiveLocalPushNotification, this, push);
}

// ---- Sending ----

QVariantMap AMLocalSyncServiceManager::pushDictionary() const {
    // The identity goes in first: insert() replaces, so an identity holding deviceId, pushId or
    // changedObjectClasses cannot override the current values.
    QVariantMap push = m_identity;
    push.insert(QStringLiteral("deviceId"), m_deviceId);
    push.insert(QStringLiteral("pushId"), m_pushId);
    push.insert(QStringLiteral("changedObjectClasses"), m_changedClasses);
    return push;
}

// Lays out magic, little-endian byte count and compact JSON, the form pushFromDatagram() takes
// apart: 100 bytes of JSON give a datagram of 126.
QByteArray AMLocalSyncServiceManager::datagramForPush(const QVariantMap& push) {
    const QByteArray json = QJsonDocument::fromVariant(push).toJson(QJsonDocument::Compact);
    QByteArray datagram(kMagic, kMagicSize);
    char length[4];
    qToLittleEndian<quint32>(quint32(json.size()), length);
    datagram.append(length, 4);
    datagram.append(json);
    return datagram;
}

void AMLocalSyncServiceManager::updatePushInfo() {
    // Sets the count back even while the timer runs, so new values get a full series of repeats;
    // if the listener started the timer, they wait for its next tick, up to ten seconds.
    m_pushesSent = 0;
    if (isPushTimerRunning())
        return; // the running timer carries the new values, with a fresh count
    sendLocalPushNotification();
    startPushTimer(kPublishIntervalMs);
}

void AMLocalSyncServiceManager::sendPush() {
    sendLocalPushNotification();
    // The count is tested before it is raised: ticks 1 to 10 take it from 0 to 10, and tick 11
    // still sends, then stops the timer.
    if (m_pushesSent >= kResends) {
        m_pushesSent = 0;
        stopPushTimer();
    } else {
        ++m_pushesSent;
    }
}

void AMLocalSyncServiceManager::startPushTimer(int intervalMs) {
    if (!m_pushTimer) {
        m_pushTimer = new QTimer(this);
        connect(m_pushTimer, &QTimer::timeout, this, &AMLocalSyncServiceManager::sendPush);
    }
    m_pushTimer->start(intervalMs);
}

void AMLocalSyncServiceManager::stopPushTimer() {
    if (m_pushTimer)
        m_pushTimer->stop();
}

void AMLocalSyncServiceManager::sendLocalPushNotification() {
    // Without a push id, identity or device id, or on a weaker network, the attempt is silently
    // skipped, yet sendPush() counts it.
    if (m_pushId.isEmpty() || m_identity.isEmpty() || m_deviceId.isEmpty() ||
        BRApplication::sharedApplication()->networkAccessTechnology() < kReachable)
        return;
    const QByteArray datagram = datagramForPush(pushDictionary());
    if (datagram.size() > kMaximumDatagramSize) {
        qCWarning(lcSync) << "local push too long to send:" << datagram.size() << "bytes";
        return;
    }
    if (!m_endpoints.broadcastAddress.isNull()) {
        QUdpSocket socket;
        if (socket.writeDatagram(datagram, m_endpoints.broadcastAddress, m_endpoints.sendPort) ==
            datagram.size())
            ++m_datagramsSent;
        return;
    }
    // Every IPv4 network the machine is on; loopback has no broadcast address.
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        if (!(interface.flags() & QNetworkInterface::IsUp) ||
            !(interface.flags() & QNetworkInterface::CanBroadcast))
            continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) {
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol || entry.broadcast().isNull())
                continue;
            QUdpSocket socket;
            // Binding to the entry's own address, with a port the system picks, sends from that
            // network's address; a failure skips just this entry.
            if (!socket.bind(entry.ip(), 0))
                continue;
            if (socket.writeDatagram(datagram, entry.broadcast(), m_endpoints.sendPort) == datagram.size())
                ++m_datagramsSent;
        }
    }
}
