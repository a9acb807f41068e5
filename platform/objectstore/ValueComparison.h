#pragma once

#include <QVariant>

#include <optional>

class ObjectID;

// The value semantics that predicates and sort descriptors share in memory and in SQL (the SQL
// side calls these same functions through registered functions and collations), so a fetch and
// an in-memory filter always agree.
namespace ValueComparison {

enum StringOption { CaseInsensitive = 1, DiacriticInsensitive = 2 };
enum class StringOperation { Equal, BeginsWith, EndsWith, Contains, Like, Matches };

// No value: an invalid variant, a null pointer or a null string.
bool isNullValue(const QVariant& value);
// Numbers, booleans and dates compare as numbers (a date as seconds since 1970).
std::optional<double> number(const QVariant& value);
bool isNumeric(const QVariant& value);
// The identity of a stored object held in a value (a ManagedObject pointer or an ObjectID).
std::optional<ObjectID> objectID(const QVariant& value);
bool isList(const QVariant& value);
QVariantList toList(const QVariant& value);

// Null equals only null; numbers by value; strings exactly, or folded by the options.
bool equal(const QVariant& a, const QVariant& b, int stringOptions = 0);
// Ordering for <, <=, >, >=: no answer when either side is null or they cannot be compared.
std::optional<int> orderedCompare(const QVariant& a, const QVariant& b);
// Ordering for sorting: null first, then numbers, then text, then data (as SQLite orders them).
int sortCompare(const QVariant& a, const QVariant& b, bool caseInsensitive = false);

QString fold(const QString& text, int stringOptions);
// BEGINSWITH, ENDSWITH, CONTAINS, LIKE (* and ? wildcards, whole text), MATCHES (regular
// expression, whole text) and option-folded equality. Null on either side is false.
bool stringOperation(StringOperation op, int stringOptions, const QString& lhs, const QString& rhs);

// The constant side of a string operation, folded once for many comparisons.
struct FoldedOperand {
    QString text;     // as given
    QString folded;   // fold(text, options)
    QByteArray ascii; // the same when it is ASCII alone
    bool isAscii = false;
    bool isNull = true;
    int options = 0;
};
FoldedOperand foldOperand(const QString& rhs, int stringOptions);
// stringOperation with a prepared right side; the left side as UTF-8 (as SQLite hands it over).
// Folding ASCII text is lowering its case, so ASCII text is compared without being converted.
bool stringOperation(StringOperation op, const char* lhsUtf8, qsizetype size, const FoldedOperand& rhs);

} // namespace ValueComparison
