/*
 * Fixes the edge behaviour of small helpers over Qt lists and maps. The move test runs a table of
 * index pairs, each on a fresh ABCD list, so one row cannot disturb the next. The others check
 * empty input, letter case, and that the source container stays as it was. No state passes between
 * the tests.
 */
#include "HVCollections.h"

#include <QJsonDocument>
#include <QStringList>

#include <gtest/gtest.h>

TEST(HVCollections, MoveObjectFromIndex) {
    const struct {
        qsizetype from, to;
        const char* expected;
    } cases[] = {
        {0, 2, "BCAD"},  // inserted at 2 of the shorter list
        {0, 3, "BCDA"},  // 3 is the end of the shorter list: appended
        {3, 0, "DABC"},  // to the front
        {1, 1, "ABCD"},  // nothing
        {0, 7, "BCDA"},  // past the end: appended
        {2, 1, "ACBD"},  // one back
        {1, -1, "ACDB"}, // below zero reads as past the end
        {9, 0, "ABCD"},  // a source outside the list moves nothing
    };
    for (const auto& c : cases) {
        QStringList list = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                            QStringLiteral("D")};
        // The target counts in the list without the moved item: for {2, 1}, taking C out leaves
        // ABD, and index 1 of that gives ACBD.
        moveObjectFromIndex(list, c.from, c.to);
        EXPECT_EQ(list.join(QString()), QLatin1String(c.expected)) << c.from << " -> " << c.to;
    }
}

TEST(HVCollections, FirstObjectAndReversing) {
    EXPECT_FALSE(firstObject(QVariantList()).isValid());
    EXPECT_EQ(firstObject(QList<QObject*>()), nullptr);
    EXPECT_EQ(firstObject(QStringList{QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("a"));

    const QList<int> original = {1, 2, 3};
    EXPECT_EQ(arrayByReversingOrder(original), (QList<int>{3, 2, 1}));
    EXPECT_EQ(original, (QList<int>{1, 2, 3}));
    EXPECT_TRUE(arrayByReversingOrder(QList<int>()).isEmpty());
}

TEST(HVCollections, ContainsPrefixOfString) {
    const QStringList schemes = {QStringLiteral("http://"), QStringLiteral("https://")};
    EXPECT_TRUE(containsPrefixOfString(schemes, QStringLiteral("https://example.com")));
    EXPECT_FALSE(containsPrefixOfString(schemes, QStringLiteral("HTTP://example.com")));
    EXPECT_FALSE(containsPrefixOfString(schemes, QStringLiteral("ftp://example.com")));
    EXPECT_FALSE(containsPrefixOfString(QStringList(), QStringLiteral("anything")));
    // An empty prefix starts any text, yet a null entry in the list must not count as a match.
    EXPECT_FALSE(containsPrefixOfString(QStringList{QString()}, QStringLiteral("anything")));
}

TEST(HVCollections, RemovingNullValuesIsOneLevelDeep) {
    const QVariantMap parsed =
        QJsonDocument::fromJson(R"({"a": null, "b": {"c": null}, "d": 0, "e": "", "f": false})")
            .toVariant()
            .toMap();
    // JSON null is removed, but other values that look empty stay: 0, the empty string and false.
    // The null at b.c also stays, because nested maps are not entered.
    const QVariantMap cleaned = dictionaryByRemovingNullValues(parsed);
    EXPECT_EQ(cleaned.keys(), (QStringList{QStringLiteral("b"), QStringLiteral("d"), QStringLiteral("e"),
                                           QStringLiteral("f")}));
    EXPECT_TRUE(cleaned.value(QStringLiteral("b")).toMap().contains(QStringLiteral("c")));
    EXPECT_TRUE(parsed.contains(QStringLiteral("a")));
}
