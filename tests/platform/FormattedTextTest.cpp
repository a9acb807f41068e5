/*
 * Checks printf-like formats filled from a list of QVariant arguments, and a registry of value
 * transformers looked up by name. A translated format is first compared with the English one and
 * is used only if it reads the arguments in the same way; otherwise the English text is filled.
 * The format tests run over tables of inputs and expected texts. The registry is reached through
 * static functions and outlives a single test, so the transformer test takes out the names it put
 * in.
 */
#include "FormattedText.h"
#include "ValueTransformer.h"

#include <gtest/gtest.h>

namespace {

// One row of the translation check: the two candidate texts and the one expected back.
struct CheckCase {
    const char* english;
    const char* translated;
    // Equals one of the two texts above character for character; a faulty translation is replaced
    // as a whole, not repaired.
    const char* used;
};

// Which text a translation check picks: the translation only when it reads the same arguments.
const CheckCase kCheckCases[] = {
    {"%ld Episodes", "%ld Folgen", "%ld Folgen"},
    {"%ld Episodes", "%d Folgen", "%d Folgen"},         // length modifiers do not change the kind
    {"%ld Episodes", "Folgen", "%ld Episodes"},         // drops the count
    {"%ld Episodes", "%@ Folgen", "%ld Episodes"},      // reads the count as an object
    {"%ld Episodes", "%ld %ld Folgen", "%ld Episodes"}, // reads an argument that is not there
    {"%ld Episodes", "%ld Folgen 100%%", "%ld Folgen 100%%"},
    {"%ld Episodes", "%ld Folgen %n", "%ld Episodes"}, // unsupported conversion
    {"%d h %d min", "%1$d Std. %2$d Min.", "%1$d Std. %2$d Min."},
    {"%d h %d min", "%2$d min %1$d h", "%2$d min %1$d h"},
    {"%d h %d min", "%2$d Min.", "%d h %d min"},     // a gap in the numbering
    {"%d h %d min", "%1$d h %d min", "%d h %d min"}, // numbered and plain mixed
    {"Sort by %@", "Trier par %@", "Trier par %@"},
    {"Sort by %@", "Trier par %s", "Trier par %s"},
    {"Sort by %@", "Trier par %f", "Sort by %@"},
    {"Sort by %@", "Trier par %", "Sort by %@"}, // cut off
    {"No Episodes", "Keine Folgen", "Keine Folgen"},
    {"No Episodes", "Keine %@", "No Episodes"},
};

} // namespace

// The check returns a format that is still unfilled, so "100%%" keeps both percent signs here.
// They become one only when the format is filled.
TEST(FormattedText, TranslationIsUsedOnlyWhenItsPlaceholdersMatch) {
    for (const CheckCase& c : kCheckCases)
        EXPECT_EQ(FormattedText::checkedFormat(QString::fromUtf8(c.english), QString::fromUtf8(c.translated)),
                  QString::fromUtf8(c.used))
            << c.english << " / " << c.translated;
}

// Numbered placeholders pick their argument by position: "%2$d min %1$d h" with 1 and 30 gives "30
// min 1 h". Flags, width and precision apply as in printf, so 5 in "%02d" becomes "05".
TEST(FormattedText, FillsByKindAndPosition) {
    struct Case {
        const char* format;
        QVariantList arguments;
        const char* text;
    } cases[] = {
        {"%ld Episodes", {12}, "12 Episodes"},
        {"%d h %d min", {1, 30}, "1 h 30 min"},
        {"%2$d min %1$d h", {1, 30}, "30 min 1 h"},
        {"Sort by %@", {QStringLiteral("Title")}, "Sort by Title"},
        {"%02d:%02d", {5, 7}, "05:07"},
        {"%-4d|", {7}, "7   |"},
        {"%.2f%%", {0.5}, "0.50%"},
        {"%ld of %ld", {3}, "3 of "},             // missing argument
        {"odd %n here %d", {4}, "odd %n here 4"}, // malformed conversion copied
        {"trailing %", {1}, "trailing %"},
        {"%s and %s", {QStringLiteral("%d"), QStringLiteral("%@")}, "%d and %@"}, // arguments are not formats
    };
    // A placeholder without an argument yields nothing, hence "3 of ". A malformed conversion uses
    // up no argument, so the %d after "%n" still gets the 4. Inserted text is not scanned again,
    // so an argument "%d" appears as it is.
    for (const Case& c : cases)
        EXPECT_EQ(FormattedText::format(QString::fromUtf8(c.format), c.arguments), QString::fromUtf8(c.text))
            << c.format;
}

TEST(FormattedText, FillsTheEnglishFormatWhenTheTranslationIsFaulty) {
    const QString english = QStringLiteral("%ld Episodes");
    // "%@" would read the count as an object, so the translation is passed over and the 3 goes
    // into the English format.
    EXPECT_EQ(FormattedText::format(english, QStringLiteral("%@ Folgen"), {3}), QStringLiteral("3 Episodes"));
    EXPECT_EQ(FormattedText::format(english, QStringLiteral("%ld Folgen"), {3}), QStringLiteral("3 Folgen"));
}

namespace {

// Overrides the forward direction only, so that the base class's answers for the reverse direction
// can be tested.
class UpperCase : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override { return value.toString().toUpper(); }
};

// Doubling and halving undo each other for the numbers used here, such as 4 and 8. Integer
// division would lose the remainder of an odd number.
class Reversible : public ValueTransformer {
public:
    QVariant transformedValue(const QVariant& value) const override { return value.toInt() * 2; }
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant& value) const override { return value.toInt() / 2; }
};

} // namespace

TEST(ValueTransformer, RegistryKeepsOrderReplacesAndRemovesByName) {
    ValueTransformer::setValueTransformer(std::make_shared<UpperCase>(), QStringLiteral("TestUpper"));
    ValueTransformer::setValueTransformer(std::make_shared<Reversible>(), QStringLiteral("TestDouble"));
    ASSERT_NE(ValueTransformer::valueTransformerForName(QStringLiteral("TestUpper")), nullptr);
    EXPECT_EQ(ValueTransformer::valueTransformerForName(QStringLiteral("TestUpper"))
                  ->transformedValue(QStringLiteral("ab")),
              QVariant(QStringLiteral("AB")));
    EXPECT_FALSE(ValueTransformer::valueTransformerForName(QStringLiteral("TestUpper"))
                     ->allowsReverseTransformation());
    // Asking a one-way transformer to reverse a value gives an invalid QVariant.
    EXPECT_FALSE(ValueTransformer::valueTransformerForName(QStringLiteral("TestUpper"))
                     ->reverseTransformedValue(1)
                     .isValid());
    EXPECT_EQ(
        ValueTransformer::valueTransformerForName(QStringLiteral("TestDouble"))->reverseTransformedValue(8),
        QVariant(4));
    // An unknown name gives a null pointer, so a caller has to test the result before using it.
    EXPECT_EQ(ValueTransformer::valueTransformerForName(QStringLiteral("Missing")), nullptr);

    const QStringList names = ValueTransformer::valueTransformerNames();
    // Compares two positions instead of the whole list, so other names in the registry do not
    // matter.
    EXPECT_LT(names.indexOf(QStringLiteral("TestUpper")), names.indexOf(QStringLiteral("TestDouble")));

    // Replacing keeps the name's place; none removes it.
    ValueTransformer::setValueTransformer(std::make_shared<Reversible>(), QStringLiteral("TestUpper"));
    // The answer 4 shows that the doubling transformer now stands under this name; the upper-case
    // one would have returned "2".
    EXPECT_EQ(ValueTransformer::valueTransformerForName(QStringLiteral("TestUpper"))->transformedValue(2),
              QVariant(4));
    // An equal list means that replacing neither moved the name to the end nor added it twice.
    EXPECT_EQ(ValueTransformer::valueTransformerNames(), names);
    // A null transformer removes the entry; without this, both names would remain for later tests
    // in the same process.
    ValueTransformer::setValueTransformer(nullptr, QStringLiteral("TestUpper"));
    ValueTransformer::setValueTransformer(nullptr, QStringLiteral("TestDouble"));
    EXPECT_EQ(ValueTransformer::valueTransformerForName(QStringLiteral("TestUpper")), nullptr);
    EXPECT_FALSE(ValueTransformer::valueTransformerNames().contains(QStringLiteral("TestDouble")));
}
