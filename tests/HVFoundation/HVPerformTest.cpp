#include "HVPerform.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

// Coalesced calls are about time: the fixed waits below are longer than the delay, so that a
// call that should not come would have come.
namespace {

class Target : public QObject {
    Q_OBJECT
public:
    int pings = 0;
    qint64 lastPingAt = -1;
    QVariantList received;
    QStringList texts;
    QElapsedTimer* clock = nullptr;

    Q_INVOKABLE void ping() {
        ++pings;
        if (clock)
            lastPingAt = clock->elapsed();
    }
    Q_INVOKABLE void take(const QVariant& value) { received.append(value); }
    Q_INVOKABLE void takeText(const QString& text) { texts.append(text); }
};

} // namespace

TEST(HVPerform, BurstGivesOneCallTheDelayAfterTheLastRequest) {
    Target target;
    QElapsedTimer clock;
    clock.start();
    target.clock = &clock;
    qint64 lastRequestAt = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            QTest::qWait(150); // less than the delay: each request replaces the pending call
        lastRequestAt = clock.elapsed();
        coalescedPerformSelector(&target, "ping", 0.4);
    }
    ASSERT_TRUE(waitUntil([&] { return target.pings > 0; }));
    EXPECT_GE(target.lastPingAt - lastRequestAt, 390);
    EXPECT_LT(target.lastPingAt - lastRequestAt, 1500);
    QTest::qWait(500);
    EXPECT_EQ(target.pings, 1);
}

TEST(HVPerform, ArgumentsDecideWhichCallsCoalesce) {
    const struct {
        const char* name;
        QVariant first;
        QVariant second;
        QVariantList expected; // what arrives, in order
    } cases[] = {
        {"unequal arguments: two calls",
         QVariant(QStringLiteral("a")),
         QVariant(QStringLiteral("b")),
         {QStringLiteral("a"), QStringLiteral("b")}},
        // Equal but different values: one call, with the later one.
        {"equal arguments: one call, the later", QVariant(1), QVariant(1.0), {QVariant(1.0)}},
        {"absent and present: two calls", QVariant(), QVariant(7), {QVariant(), QVariant(7)}},
        {"absent twice: one call", QVariant(), QVariant(), {QVariant()}},
    };
    for (const auto& c : cases) {
        Target target;
        coalescedPerformSelector(&target, "take", c.first, 0.05);
        coalescedPerformSelector(&target, "take", c.second, 0.05);
        EXPECT_TRUE(waitUntil([&] { return target.received.size() >= c.expected.size(); })) << c.name;
        QTest::qWait(100); // twice the delay: a call too many would have come
        ASSERT_EQ(target.received.size(), c.expected.size()) << c.name;
        for (qsizetype i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(target.received[i], c.expected[i]) << c.name;
            EXPECT_EQ(target.received[i].metaType(), c.expected[i].metaType()) << c.name;
        }
    }
}

TEST(HVPerform, OtherTargetsAndOperationsAreLeftAlone) {
    Target first, second;
    coalescedPerformSelector(&first, "ping", 0.05);
    coalescedPerformSelector(&second, "ping", 0.05);
    coalescedPerformSelector(&first, "takeText", QVariant(QStringLiteral("x")), 0.05);
    // A key and a method of the same name are one operation.
    int keyed = 0;
    coalescedPerform(&second, QStringLiteral("ping"), 0.05, [&] { ++keyed; });
    EXPECT_TRUE(waitUntil([&] { return first.pings == 1 && keyed == 1 && first.texts.size() == 1; }));
    QTest::qWait(100); // twice the delay: a call too many would have come
    EXPECT_EQ(first.pings, 1);
    EXPECT_EQ(second.pings, 0);
    EXPECT_EQ(keyed, 1);
    EXPECT_EQ(first.texts, QStringList{QStringLiteral("x")});
}

TEST(HVPerform, ZeroDelayRunsOnTheNextPassNotDuringTheRequest) {
    Target target;
    coalescedPerformSelector(&target, "ping");
    coalescedPerformSelector(&target, "takeText"); // an absent argument arrives as the type's default
    EXPECT_EQ(target.pings, 0);
    EXPECT_TRUE(target.texts.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return target.pings == 1 && target.texts.size() == 1; }));
    EXPECT_EQ(target.texts.first(), QString());
}

TEST(HVPerform, PendingCallsHoldTheirTargetWeakly) {
    int calls = 0;
    auto* target = new Target;
    coalescedPerformSelector(target, "ping", 0.05);
    coalescedPerform(target, QStringLiteral("count"), 0.05, [&] { ++calls; });
    QPointer<Target> watch(target);
    delete target;
    QTest::qWait(250); // five times the delay: a call to the dead target would have come
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(calls, 0);

    // A new object (perhaps at the same address) is not confused with the dead one.
    Target next;
    coalescedPerformSelector(&next, "ping", 0.05);
    ASSERT_TRUE(waitUntil([&] { return next.pings == 1; }));
}

TEST(HVPerform, CallsBelongToTheRequestingThread) {
    Target target;
    QThread worker;
    worker.start();
    QObject workerContext;
    workerContext.moveToThread(&worker);

    std::atomic<int> workerCalls{0};
    std::atomic<QThread*> ranOn{nullptr};
    std::atomic<bool> requested{false};
    QMetaObject::invokeMethod(&workerContext, [&] {
        coalescedPerform(&target, QStringLiteral("refresh"), 0.1, [&] {
            ranOn = QThread::currentThread();
            ++workerCalls;
        });
        requested = true;
    });
    EXPECT_TRUE(waitUntil([&] { return requested.load(); }));
    // The same operation on the same target, requested on the main thread, cancels nothing there.
    int mainCalls = 0;
    coalescedPerform(&target, QStringLiteral("refresh"), 0.1, [&] { ++mainCalls; });

    EXPECT_TRUE(waitUntil([&] { return workerCalls == 1 && mainCalls == 1; }));
    EXPECT_EQ(ranOn.load(), &worker);
    worker.quit();
    worker.wait();
}

#include "HVPerformTest.moc"
