#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

// A bundle of resources: a folder, or a Qt resource prefix such as ":/ShareTargets", that holds one
// "<language>.lproj" folder per language with the string tables ("Localizable.strings") in it. The
// application's bundle is registered at start-up; each plug-in names the bundle of its own
// resources, so its texts come from its own table.
//
// The language is the first of the user's interface languages (the default QLocale, which follows
// the system locale) that the bundle has a table for, then English, then "Base", then a table at
// the bundle's top level.
class Bundle {
public:
    using StringTable = QHash<QString, QString>;

    Bundle() = default; // no bundle: lookups give the key itself
    explicit Bundle(const QString& path);

    // The application's bundle: the one registered with setMainBundle(), else the resource root ":/".
    static Bundle mainBundle();
    static void setMainBundle(const Bundle& bundle);

    bool isValid() const { return !m_path.isEmpty(); }
    const QString& path() const { return m_path; }
    bool operator==(const Bundle& other) const { return m_path == other.m_path; }

    // The entry for the key in the named table, or the key itself when the bundle, the table or the
    // entry is missing. Tables are read once and kept; safe on any thread.
    QString lookup(const QString& key, const QString& table = QStringLiteral("Localizable")) const;
    // The table for the user's language (empty when the bundle has none).
    StringTable stringTable(const QString& table = QStringLiteral("Localizable")) const;

    // A trailing "…" or ":" is no part of a translation key: when the key ends in one (tried in that
    // order), the key is shortened by it and it is returned; otherwise a null string.
    static QString preflightTokenOfLocalizationKey(QString* key);
    // The lookup of the key in "Localizable", followed by the token when there is one.
    QString localizedStringForKey(const QString& key, const QString& preflightToken) const;
    // The window-prefixed lookup: first "prefix_key" (when there is a prefix), then the key alone. A
    // translation spelled exactly like its prefixed key counts as missing.
    QString localizedStringForKey(const QString& key, const QString& prefix,
                                  const QString& preflightToken) const;

    // Reads a strings file: "key" = "value"; entries (or "key"; for a key that is its own value),
    // unquoted keys and values of letters, digits and "_$+/:.-", /* */ and // comments, backslash
    // escapes (\n \t \r \" \\ \UXXXX, octal ...). UTF-8 or UTF-16 (by byte-order mark, or by
    // its zero bytes). A malformed entry is skipped and reading goes on after its ";"; a later
    // entry for a key replaces an earlier one.
    static StringTable parseStringsFile(const QByteArray& data);

private:
    QString tablePath(const QString& table) const;
    std::shared_ptr<const StringTable> cachedTable(const QString& table) const;

    QString m_path;
};
