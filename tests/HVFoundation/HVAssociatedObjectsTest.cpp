#include "HVAssociatedObjects.h"

#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(HVAssociatedObjects, DictionaryLifecycle) {
    QObject object;
    EXPECT_EQ(associatedObjects(&object), nullptr);
    EXPECT_FALSE(associatedObjectForKey(&object, QStringLiteral("k")).isValid());

    // Removing a key that was never set creates the dictionary all the same.
    setAssociatedObject(&object, QStringLiteral("never"), QVariant());
    ASSERT_NE(associatedObjects(&object), nullptr);
    EXPECT_TRUE(associatedObjects(&object)->isEmpty());

    setAssociatedObject(&object, QStringLiteral("localized"), true);
    setAssociatedObjectCopy(&object, QStringLiteral("title"), QStringLiteral("Window"));
    EXPECT_EQ(associatedObjectForKey(&object, QStringLiteral("localized")), QVariant(true));
    EXPECT_EQ(associatedObjectForKey(&object, QStringLiteral("title")), QVariant(QStringLiteral("Window")));

    // The dictionary is live: callers remove entries through it.
    QVariantMap* live = associatedObjects(&object);
    live->remove(QStringLiteral("title"));
    EXPECT_FALSE(associatedObjectForKey(&object, QStringLiteral("title")).isValid());
    setAssociatedObject(&object, QStringLiteral("localized"), QVariant());
    EXPECT_EQ(associatedObjects(&object), live);
    EXPECT_TRUE(live->isEmpty());

    // Other objects have their own.
    QObject other;
    EXPECT_EQ(associatedObjects(&other), nullptr);
}

TEST(HVAssociatedObjects, ValuesGoWithTheirObject) {
    auto state = std::make_shared<int>(42);
    std::weak_ptr<int> watch = state;
    auto* object = new QObject;
    setAssociatedObject(object, QStringLiteral("state"), QVariant::fromValue(state));
    state.reset();
    // The entry keeps its value alive...
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(*associatedObjectForKey(object, QStringLiteral("state")).value<std::shared_ptr<int>>(), 42);
    // ...and the object's end frees it.
    delete object;
    EXPECT_TRUE(watch.expired());

    // A new object never inherits a dead one's values.
    std::vector<std::unique_ptr<QObject>> objects;
    for (int i = 0; i < 8; ++i) {
        objects.push_back(std::make_unique<QObject>());
        EXPECT_EQ(associatedObjects(objects.back().get()), nullptr);
    }
}

TEST(HVAssociatedObjects, ConcurrentFirstSetsMakeOneDictionary) {
    for (int round = 0; round < 20; ++round) {
        QObject object;
        std::vector<QVariantMap*> seen(8, nullptr);
        std::vector<std::unique_ptr<QThread>> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back(QThread::create([&object, &seen, i] {
                // Removing an absent key only creates the dictionary, so the threads share no write.
                setAssociatedObject(&object, QStringLiteral("absent"), QVariant());
                seen[size_t(i)] = associatedObjects(&object);
            }));
        for (auto& t : threads)
            t->start();
        for (auto& t : threads)
            t->wait();
        for (QVariantMap* dictionary : seen)
            EXPECT_EQ(dictionary, associatedObjects(&object));
    }
}
