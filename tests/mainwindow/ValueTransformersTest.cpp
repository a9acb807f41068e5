/*
 * Checks the transformers that turn raw list values (seconds, counts, dates, text keys) into the
 * words shown to the user. Most tests run a table of inputs and expected texts through one
 * transformer, including the values on both sides of a wording change. Wording that depends on
 * translations is tested by swapping the process-wide main bundle for a temporary one, and
 * relative dates are tested against a fixed clock, zone and locale. The last test fills the
 * transformer registry first, then looks transformers up by name and runs two of them.
 */
#include "BRBottomBarLabelValueTransformer.h"
#include "BRDurationValueTransformer.h"
#include "BRLocalizedStringValueTransformer.h"
#include "BRPubdateValueTransformer.h"
#include "BRSubscriptionEpisodesCountTransformer.h"
#include "BRValueTransformerRegistration.h"
#include "Bundle.h"
#include "Localization.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// An invalid QVariant, meaning "no text". It differs from a valid variant holding an empty string,
// which the bottom bar label gives for zero.
QVariant none() {
    return {};
}

// A main bundle whose English table holds the given strings-file text, for the life of the object.
class StringTableBundle {
public:
    // The current main bundle is saved before the body replaces it, so the destructor can put it
    // back for later tests.
    explicit StringTableBundle(const QByteArray& strings) : m_previous(Bundle::mainBundle()) {
        // QFile does not create missing folders, so the language folder has to exist before the
        // file is opened.
        QDir(m_folder.path()).mkpath(QStringLiteral("en.lproj"));
        QFile file(m_folder.filePath(QStringLiteral("en.lproj/Localizable.strings")));
        if (file.open(QIODevice::WriteOnly))
            file.write(strings);
        // Closing flushes the text to disk before the new bundle can read it.
        file.close();
        Bundle::setMainBundle(Bundle(m_folder.path()));
    }
    // Runs before the members are destroyed, so the main bundle no longer points at the temporary
    // folder when QTemporaryDir deletes it.
    ~StringTableBundle() { Bundle::setMainBundle(m_previous); }

private:
    QTemporaryDir m_folder;
    Bundle m_previous;
};

} // namespace

TEST(BRDurationValueTransformer, WordsForSeconds) {
    const BRDurationValueTransformer transformer;
    // Hours do not roll over into days: 90061 = 25 * 3600 + 60 + 1 gives "25 h 1 min". Fractions
    // are cut, not rounded (45.9 gives 45), zero parts are left out, and a number held as a string
    // gives no text.
    const struct {
        QVariant value;
        QVariant text;
    } cases[] = {
        {0, none()},
        {-5, none()},
        {1, QStringLiteral("1 sec")},
        {45, QStringLiteral("45 sec")},
        {59, QStringLiteral("59 sec")},
        {60, QStringLiteral("1 min")},
        {119, QStringLiteral("1 min")},
        {3599, QStringLiteral("59 min")},
        {3600, QStringLiteral("1 h")},
        {5400, QStringLiteral("1 h 30 min")},
        {7200, QStringLiteral("2 h")},
        {7259, QStringLiteral("2 h")}, // seconds past the minute are dropped
        {qint64(90061), QStringLiteral("25 h 1 min")},
        {45.9, QStringLiteral("45 sec")},
        {QStringLiteral("45"), none()},
        {none(), none()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transformer.transformedValue(c.value), c.text) << c.value.toString().toStdString();
}

TEST(BRSubscriptionEpisodesCountTransformer, WordsForCounts) {
    const BRSubscriptionEpisodesCountTransformer transformer;
    // A missing count gives no text, while zero and negative counts share the "No Episodes"
    // wording. Large numbers carry no group separator.
    const struct {
        QVariant value;
        QVariant text;
    } cases[] = {
        {none(), none()},
        {0, QStringLiteral("No Episodes")},
        {-3, QStringLiteral("No Episodes")},
        {1, QStringLiteral("1 Episode")},
        {2, QStringLiteral("2 Episodes")},
        {qint64(1234), QStringLiteral("1234 Episodes")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transformer.transformedValue(c.value), c.text) << c.value.toString().toStdString();
}

TEST(BRBottomBarLabelValueTransformer, CountLabel) {
    const BRBottomBarLabelValueTransformer transformer(QStringLiteral("%ld Episodes"));
    // Zero and below blank the label with a valid, empty string instead of an invalid variant.
    EXPECT_EQ(transformer.transformedValue(0), QVariant(QString()));
    EXPECT_EQ(transformer.transformedValue(-1), QVariant(QString()));
    EXPECT_EQ(transformer.transformedValue(1), QVariant(QStringLiteral("1 Episodes"))); // no singular
    EXPECT_EQ(transformer.transformedValue(12), QVariant(QStringLiteral("12 Episodes")));
}

TEST(ListValueTransformers, TranslationsWithFaultyPlaceholdersFallBackToEnglish) {
    // A translation is usable if its placeholders fit those of the key. "%@" does not fit "%ld",
    // and two "%d" do not fit one, so both entries are passed over. Numbered placeholders may
    // change the order.
    const StringTableBundle bundle(R"(
        "%ld Episodes" = "%@ Folgen";
        "%ld Subscriptions" = "%ld Abos";
        "1 Episode" = "1 Folge";
        "%d h %d min" = "%2$d Min. nach %1$d Std.";
        "%d min" = "%d %d Min.";
        "Unplayed" = "Ungespielt";
    )");
    EXPECT_EQ(BRSubscriptionEpisodesCountTransformer().transformedValue(3),
              QVariant(QStringLiteral("3 Episodes")));
    // A faulty entry spoils just itself: the singular has its own key and is still translated.
    EXPECT_EQ(BRSubscriptionEpisodesCountTransformer().transformedValue(1),
              QVariant(QStringLiteral("1 Folge")));
    EXPECT_EQ(BRBottomBarLabelValueTransformer::withLocalizedFormat(QStringLiteral("%ld Subscriptions"))
                  .transformedValue(4),
              QVariant(QStringLiteral("4 Abos")));
    // The fallback is already visible in the stored format, before any value is transformed.
    EXPECT_EQ(BRBottomBarLabelValueTransformer::withLocalizedFormat(QStringLiteral("%ld Episodes")).format(),
              QStringLiteral("%ld Episodes"));
    // 5400 seconds are 1 hour and 30 minutes; "%2$d" takes the minutes and "%1$d" the hours.
    EXPECT_EQ(BRDurationValueTransformer().transformedValue(5400),
              QVariant(QStringLiteral("30 Min. nach 1 Std.")));
    EXPECT_EQ(BRDurationValueTransformer().transformedValue(600), QVariant(QStringLiteral("10 min")));

    const BRLocalizedStringValueTransformer localized;
    EXPECT_EQ(localized.transformedValue(QStringLiteral("Unplayed")), QVariant(QStringLiteral("Ungespielt")));
    EXPECT_TRUE(localized.allowsReverseTransformation());
    // The reverse direction returns the text unchanged and does not look up the key "Unplayed".
    EXPECT_EQ(localized.reverseTransformedValue(QStringLiteral("Ungespielt")),
              QVariant(QStringLiteral("Ungespielt")));
}

TEST(BRPubdateValueTransformer, RelativeDatesWithAFixedClockAndZone) {
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    BRPubdateValueTransformer transformer(english, english);
    transformer.setTimeZone(berlin);
    // Wednesday, 13 March 2024, 10:00 in Berlin.
    const QDateTime now(QDate(2024, 3, 13), QTime(10, 0), berlin);
    // The clock is captured by value and never advances, so results do not depend on when the test
    // runs.
    transformer.setCurrentDateProvider([now] { return now; });
    const auto at = [&](int day, int hour, int minute = 0) {
        return QDateTime(QDate(2024, 3, day), QTime(hour, minute), berlin);
    };

    // "Today" and "Yesterday" follow calendar days in the set zone, but weekday names end by
    // elapsed time: 518400 seconds are exactly six days and already give the short date, one
    // second less still gives "Thursday". Future dates have no such limit, so 20 April gives
    // "Saturday". 23:30 UTC on 12 March is 00:30 on the 13th in Berlin.
    const struct {
        QVariant date;
        QVariant text;
    } cases[] = {
        {at(13, 8), QStringLiteral("Today")},
        {at(13, 0, 0), QStringLiteral("Today")},
        {at(13, 23, 59), QStringLiteral("Today")}, // later today
        {at(12, 12), QStringLiteral("Yesterday")},
        {at(12, 0, 5), QStringLiteral("Yesterday")}, // more than 24 hours ago, still yesterday
        {at(11, 23, 59), QStringLiteral("Monday")},
        {at(10, 12), QStringLiteral("Sunday")}, // three days ago
        {now.addSecs(-518399), QStringLiteral("Thursday")},
        {now.addSecs(-518400), english.toString(QDate(2024, 3, 7), QLocale::ShortFormat)},
        {at(6, 10), english.toString(QDate(2024, 3, 6), QLocale::ShortFormat)}, // seven days ago
        {at(14, 9), QStringLiteral("Thursday")},                                // ahead counts as recent
        {QDateTime(QDate(2024, 4, 20), QTime(9, 0), berlin), QStringLiteral("Saturday")},
        // The same instant seen from Berlin: already today there.
        {QDateTime(QDate(2024, 3, 12), QTime(23, 30), QTimeZone::utc()), QStringLiteral("Today")},
        {none(), none()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transformer.transformedValue(c.date), c.text)
            << c.date.toDateTime().toString(Qt::ISODate).toStdString();
}

TEST(BRValueTransformerRegistration, RegistersTheListTransformersByName) {
    BRValueTransformerRegistration::registerValueTransformers();
    const QStringList names = ValueTransformer::valueTransformerNames();
    const QStringList expected = {
        QStringLiteral("BRSubscriptionEpisodesCountTransformer"), QStringLiteral("BRPubdateValueTransformer"),
        QStringLiteral("BRDurationValueTransformer"), QStringLiteral("BRLocalizedStringValueTransformer"),
        QStringLiteral("BRTimecodeValueTransformer")};
    // Starting at -1 lets the first name sit at index 0. A missing name also yields -1 and fails
    // the comparison, so the loop checks presence and relative order, while other names may stand
    // in between.
    qsizetype last = -1;
    for (const QString& name : expected) {
        const qsizetype index = names.indexOf(name);
        EXPECT_GT(index, last) << name.toStdString();
        last = index;
    }
    EXPECT_EQ(ValueTransformer::valueTransformerForName(QStringLiteral("BRDurationValueTransformer"))
                  ->transformedValue(45),
              QVariant(QStringLiteral("45 sec")));
    // 3661 = 3600 + 60 + 1, so minutes and seconds are padded to two digits and the hour is not.
    EXPECT_EQ(ValueTransformer::valueTransformerForName(QStringLiteral("BRTimecodeValueTransformer"))
                  ->transformedValue(3661),
              QVariant(QStringLiteral("1:01:01")));
}
