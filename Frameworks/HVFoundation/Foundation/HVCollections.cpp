/*
 * Tests a text against a list of prefixes and copies a dictionary without its null placeholders.
 */
#include "HVCollections.h"

bool containsPrefixOfString(const QStringList& prefixes, const QString& text) {
    // Any text starts with the empty string, so without the first test an empty prefix would match
    // everything.
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const QString& prefix) { return !prefix.isEmpty() && text.startsWith(prefix); });
}

bool isNullPlaceholder(const QVariant& value) {
    return value.typeId() == QMetaType::Nullptr;
}

QVariantMap dictionaryByRemovingNullValues(const QVariantMap& dictionary) {
    QVariantMap out;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        if (!isNullPlaceholder(it.value()))
            out.insert(it.key(), it.value());
    return out;
}
