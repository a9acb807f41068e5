/*
 * Covers pushes between app instances on a local network, first as bytes and then between live
 * managers. The datagram test fixes the wire format and lists malformed input that must be
 * refused. The fixture joins two managers over loopback with crossed ports and collects the
 * notifications they post, so a test sends from one and waits for an entry in `heard`. Since
 * silence can't be waited for, tests send a later push and check that nothing else came before it.
 */
#include "AMLocalSyncServiceManager.h"
#include "BRApplication.h"
#include "NotificationCenter.h"
#include "TempHome.h"
#include "Wait.h"

#include <QJsonDocument>
#include <QUdpSocket>
#include <QtEndian>
#include <gtest/gtest.h>

namespace {

// Port 0 lets the system pick an unused port. The probe closes on return, which leaves the number
// free for a manager to bind.
quint16 freePort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// Builds a datagram by hand, independently of the code under test: 22 bytes of magic, a 4-byte
// little-endian length, then the JSON. A non-negative `announced` replaces the true length, so a
// header can disagree with its payload.
QByteArray datagram(const QByteArray& json, qint64 announced = -1) {
    QByteArray d("TORVELAN_LOCAL_PUSH_02");
    char length[4];
    qToLittleEndian<quint32>(quint32(announced < 0 ? json.size() : announced), length);
    d.append(length, 4);
    d.append(json);
    return d;
}

TEST(LocalPushDatagram, HasTheWireFormatAndOnlyWellFormedPushesAreRead) {
    const QVariantMap push{
        {QStringLiteral("uuid"), QStringLiteral("U")},
        {QStringLiteral("deviceId"), QStringLiteral("D")},
        {QStringLiteral("pushId"), QStringLiteral("P")},
        {QStringLiteral("changedObjectClasses"), QStringList{QStringLiteral("brimlet-v4.episode")}}};
    const QByteArray d = AMLocalSyncServiceManager::datagramForPush(push);
    ASSERT_GT(d.size(), 26);
    EXPECT_TRUE(d.startsWith("TORVELAN_LOCAL_PUSH_02"));
    // The length sits right after the 22-byte magic and counts the JSON alone, so it is the total
    // size less 22 + 4 = 26.
    EXPECT_EQ(qFromLittleEndian<quint32>(d.constData() + 22), quint32(d.size() - 26));
    const auto read = AMLocalSyncServiceManager::pushFromDatagram(d);
    ASSERT_TRUE(read.has_value());
    // Compared as JSON, because a string list and a general variant list holding the same strings
    // are equal there but differ as variant types.
    EXPECT_EQ(QJsonDocument::fromVariant(*read), QJsonDocument::fromVariant(push));

    // Serves as the valid base: the wrong-magic and false-length cases change one part of it, and
    // the last check shows that the helper's own framing is accepted.
    const QByteArray good = R"({"pushId":"P","deviceId":"D","uuid":"U","changedObjectClasses":["a"]})";
    const struct {
        const char* what;
        QByteArray datagram;
    } refused[] = {
        {"too short", QByteArray("TORVELAN_LOCAL_PUSH")},
        {"wrong magic", "TORVELAN_LOCAL_PUSH_01" + datagram(good).mid(22)},
        {"announces 5000 bytes", datagram(good, 5000)},
        {"not an object", datagram("[1]")},
        {"no push id", datagram(R"({"deviceId":"D"})")},
        {"push id a number", datagram(R"({"pushId":7,"deviceId":"D"})")},
        {"no device", datagram(R"({"pushId":"P"})")},
        {"uuid an object", datagram(R"({"pushId":"P","deviceId":"D","uuid":{}})")},
        {"classes not a list", datagram(R"({"pushId":"P","deviceId":"D","changedObjectClasses":"a"})")},
        {"a class not a string", datagram(R"({"pushId":"P","deviceId":"D","changedObjectClasses":[1]})")},
    };
    for (const auto& r : refused)
        EXPECT_FALSE(AMLocalSyncServiceManager::pushFromDatagram(r.datagram).has_value()) << r.what;
    EXPECT_TRUE(AMLocalSyncServiceManager::pushFromDatagram(datagram(good)).has_value());
}

class LocalPushTest : public ::testing::Test {
protected:
    void SetUp() override {
        BRApplication::sharedApplication()->setNetworkAccessTechnology(BRApplication::NetworkReachable);
        portA = freePort();
        portB = freePort();
        // The ports are crossed: A listens on portA and sends to portB, B the other way round.
        // What A sends therefore reaches B and not A itself.
        a = std::make_unique<AMLocalSyncServiceManager>(endpoints(portA, portB));
        b = std::make_unique<AMLocalSyncServiceManager>(endpoints(portB, portA));
        for (auto* m : {a.get(), b.get()}) {
            // Both share one uuid, as two devices of the same account would, and differ in device
            // id, by which a manager knows its own pushes.
            m->setPushIdentityInfo({{QStringLiteral("uuid"), QStringLiteral("U")}});
            m->setPushDeviceId(m == a.get() ? QStringLiteral("device-a") : QStringLiteral("device-b"));
            m->setEnabled(true);
        }
        NotificationCenter::defaultCenter().addObserver(
            &observer, AMLocalSyncServiceManager::kDidReceiveLocalPushNotification,
            [this](const Notification& n) {
                heard.append({n.object, n.userInfo});
            });
    }
    // The callback captures the fixture, so it has to be removed before the fixture's members go.
    void TearDown() override { NotificationCenter::defaultCenter().removeObserver(&observer); }
    static AMLocalSyncServiceManager::Endpoints endpoints(quint16 listen, quint16 send) {
        AMLocalSyncServiceManager::Endpoints e;
        e.listenAddress = QHostAddress::LocalHost;
        e.listenPort = listen;
        // Loopback takes the place of the broadcast address, which keeps the datagrams on this
        // machine.
        e.broadcastAddress = QHostAddress::LocalHost;
        e.sendPort = send;
        return e;
    }
    // Sends bytes past the managers, so a test can deliver a push that its apparent sender never
    // sent.
    void sendRaw(const QByteArray& bytes, quint16 port) {
        QUdpSocket socket;
        socket.writeDatagram(bytes, QHostAddress::LocalHost, port);
    }

    TempHome home;
    quint16 portA = 0;
    quint16 portB = 0;
    std::unique_ptr<AMLocalSyncServiceManager> a;
    std::unique_ptr<AMLocalSyncServiceManager> b;
    QObject observer;
    QList<QPair<QObject*, QVariantMap>> heard;
};

TEST_F(LocalPushTest, AnotherInstanceHearsAPushOnceAndNeverItsOwn) {
    ASSERT_TRUE(a->isListening());
    ASSERT_TRUE(b->isListening());
    a->setPushID(QStringLiteral("push-1"));
    a->setChangedObjectClasses({QStringLiteral("brimlet-v4.feed")});
    a->sendPush();
    ASSERT_TRUE(waitUntil([&] { return !heard.isEmpty(); }));
    EXPECT_EQ(heard.first().first, b.get());
    EXPECT_EQ(heard.first().second.value(QStringLiteral("pushId")).toString(), QStringLiteral("push-1"));
    EXPECT_EQ(heard.first().second.value(QStringLiteral("uuid")).toString(), QStringLiteral("U"));

    // The resends of the same push and a push that carries A's own device reach no one again.
    a->sendPush();
    const QVariantMap own{{QStringLiteral("pushId"), QStringLiteral("push-own")},
                          {QStringLiteral("deviceId"), QStringLiteral("device-a")}};
    // Sent straight to A's port with A's device id, as if A's own broadcast had come back to it.
    sendRaw(AMLocalSyncServiceManager::datagramForPush(own), portA);
    a->setPushID(QStringLiteral("push-2"));
    a->sendPush(); // a marker: once this is heard, the ones before it have been handled
    // Two entries in total, push-1 and push-2, show that neither the repeat nor A's own push was
    // announced. The longer limit allows for a push that is held back because it follows another
    // closely.
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 2; }, 15000));
    EXPECT_EQ(heard.last().second.value(QStringLiteral("pushId")).toString(), QStringLiteral("push-2"));
}

TEST_F(LocalPushTest, PublishingTwiceQuicklySendsOnceAndTheTimerResendsTheRest) {
    AMLocalSyncServiceManager c(endpoints(freePort(), portB)); // not enabled: no timer of its own yet
    c.setPushIdentityInfo({{QStringLiteral("uuid"), QStringLiteral("U")}});
    c.setPushDeviceId(QStringLiteral("device-c"));
    c.setPushID(QStringLiteral("c-1"));
    c.updatePushInfo();
    c.setPushID(QStringLiteral("c-2"));
    c.updatePushInfo();
    // The first update sends at once. The second comes too soon after it and sends nothing, but
    // the timer is left running to deliver c-2 later.
    EXPECT_EQ(c.datagramsSent(), 1);
    EXPECT_TRUE(c.isPushTimerRunning());
    for (int i = 0; i < 11; ++i)
        c.sendPush();
    EXPECT_FALSE(c.isPushTimerRunning());
    // Direct sends aren't held back like updates: 1 datagram from the first update plus 11 from
    // the loop makes 12, and by then the timer has stopped.
    EXPECT_EQ(c.datagramsSent(), 12);
}

TEST_F(LocalPushTest, PushesHeardInQuickSuccessionBecomeOneWithEveryClass) {
    a->setPushID(QStringLiteral("p1"));
    a->setChangedObjectClasses({QStringLiteral("brimlet-v4.episode")});
    a->sendPush();
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 1; }));
    a->setPushID(QStringLiteral("p2"));
    a->setChangedObjectClasses({QStringLiteral("brimlet-v4.feed")});
    a->sendPush();
    a->setPushID(QStringLiteral("p3"));
    a->setChangedObjectClasses({QStringLiteral("brimlet-v4.bookmark")});
    a->sendPush();
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 2; }, 15000));
    // p1 was announced on its own, so its episode class doesn't return. p2 and p3 arrive close
    // together and are merged into the second notification, with their classes in the order they
    // were heard.
    EXPECT_EQ(heard.last().second.value(QStringLiteral("changedObjectClasses")).toStringList(),
              (QStringList{QStringLiteral("brimlet-v4.feed"), QStringLiteral("brimlet-v4.bookmark")}));
}

TEST_F(LocalPushTest, DisablingClosesTheListenerAndFreesThePort) {
    b->setEnabled(false);
    EXPECT_FALSE(b->isListening());
    EXPECT_FALSE(b->isPushTimerRunning());
    QUdpSocket socket;
    // Binding the port that B listened on shows that disabling really released the socket and
    // didn't just change the flag.
    EXPECT_TRUE(socket.bind(QHostAddress::LocalHost, portB));
}

} // namespace
