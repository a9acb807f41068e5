#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>

// Small operations on lists and dictionaries.

// The first element; a default-constructed one (invalid QVariant, null pointer, null string)
// when the list is empty.
template <typename T> T firstObject(const QList<T>& list) {
    return list.isEmpty() ? T{} : list.first();
}

// True when the text begins with one of the prefixes (case-sensitive). An empty prefix matches
// nothing.
bool containsPrefixOfString(const QStringList& prefixes, const QString& text);

// The same elements in reverse order; the list itself is unchanged.
template <typename T> QList<T> arrayByReversingOrder(const QList<T>& list) {
    QList<T> reversed(list);
    std::reverse(reversed.begin(), reversed.end());
    return reversed;
}

// Moves the element at `from` so it ends at `to`, counted in the list without it; a `to` at or
// past the end of that shorter list appends. Nothing when the two are equal or `from` is outside
// the list.
template <typename T> void moveObjectFromIndex(QList<T>& list, qsizetype from, qsizetype to) {
    if (from == to || from < 0 || from >= list.size())
        return;
    T element = list.takeAt(from);
    if (to < 0 || to >= list.size())
        list.append(std::move(element));
    else
        list.insert(to, std::move(element));
}

// True for the null placeholder of dictionaries read from JSON or property lists (a QVariant
// holding nullptr), as opposed to an absent value.
bool isNullPlaceholder(const QVariant& value);

// A copy without the entries whose value is the null placeholder; nested containers keep theirs.
QVariantMap dictionaryByRemovingNullValues(const QVariantMap& dictionary);
