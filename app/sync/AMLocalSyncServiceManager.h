#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QQueue>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <optional>

class QTimer;
class QUdpSocket;

// Tells the account's other installations on the local network that this one has synced, and
// hears them: UDP datagrams to the broadcast address of every IPv4 network the machine is on, and
// a listener on the same port. A new push from another installation is posted as
// kDidReceiveLocalPushNotification with the push as user info. (The
// desktop has no replicated key-value store; that channel is left out.) Main thread.
class AMLocalSyncServiceManager : public QObject {
    Q_OBJECT
public:
    static const QString kDidReceiveLocalPushNotification;
    static const char kMagic[];
    static constexpr int kHeaderSize = 26;
    static constexpr int kMaximumDatagramSize = 2000;
    static constexpr quint16 kDefaultPort = 25412;
    // Pushes heard are remembered up to this many, the oldest forgotten first.
    static constexpr int kRememberedPushes = 1024;
    // At most one received push is posted per interval; those in between are merged into one.
    static constexpr int kMinimumPostIntervalMs = 5000;

    // Where it listens and where it sends. A null broadcast address sends to the broadcast address
    // of every IPv4 network the machine is on; tests set loopback addresses.
    struct Endpoints {
        QHostAddress listenAddress = QHostAddress(QHostAddress::AnyIPv4);
        quint16 listenPort = kDefaultPort;
        QHostAddress broadcastAddress;
        quint16 sendPort = kDefaultPort;
    };
    // The settings "LocalPushListenAddress", "LocalPushPort", "LocalPushBroadcastAddress" and
    // "LocalPushSendPort", with the defaults above.
    static Endpoints endpointsFromSettings();

    // The application's instance, made with the settings' endpoints.
    static AMLocalSyncServiceManager* sharedManager();

    explicit AMLocalSyncServiceManager(const Endpoints& endpoints, QObject* parent = nullptr);
    ~AMLocalSyncServiceManager() override;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    const QVariantMap& pushIdentityInfo() const { return m_identity; }
    void setPushIdentityInfo(const QVariantMap& identity) { m_identity = identity; }
    const QString& pushDeviceId() const { return m_deviceId; }
    void setPushDeviceId(const QString& deviceId) { m_deviceId = deviceId; }
    const QString& pushID() const { return m_pushId; }
    void setPushID(const QString& pushId) { m_pushId = pushId; }
    const QStringList& changedObjectClasses() const { return m_changedClasses; }
    void setChangedObjectClasses(const QStringList& classes) { m_changedClasses = classes; }

    // Sends the current push now and again every 2 seconds, eleven more times.
    void updatePushInfo();
    // One send of the current push, counted (the resend timer's tick).
    void sendPush();
    bool hasiCloud() const { return false; }

    bool isListening() const;
    bool isPushTimerRunning() const;
    int pushesSent() const { return m_pushesSent; }
    // Sends made, for tests.
    int datagramsSent() const { return m_datagramsSent; }

    // The push dictionary of the current values, and the datagram carrying a push.
    QVariantMap pushDictionary() const;
    static QByteArray datagramForPush(const QVariantMap& push);
    // A push read from a datagram, or nothing when any part of it is not as it must be.
    static std::optional<QVariantMap> pushFromDatagram(const QByteArray& datagram);

private:
    void reevaluateListener();
    void startListener();
    void stopListener();
    void readDatagrams();
    void received(const QVariantMap& push);
    void postPending();
    void sendLocalPushNotification();
    void startPushTimer(int intervalMs);
    void stopPushTimer();

    Endpoints m_endpoints;
    bool m_enabled = false;
    QVariantMap m_identity;
    QString m_deviceId;
    QString m_pushId;
    QStringList m_changedClasses;
    QUdpSocket* m_listener = nullptr;
    QTimer* m_pushTimer = nullptr;
    int m_pushesSent = 0;
    int m_datagramsSent = 0;
    bool m_bindFailureLogged = false;

    QSet<QString> m_receivedPushIds;
    QQueue<QString> m_receivedOrder;
    QList<QVariantMap> m_pending; // heard, waiting for the next post
    QTimer* m_postTimer = nullptr;
    QElapsedTimer m_lastPost;
};
