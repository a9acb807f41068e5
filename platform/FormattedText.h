#pragma once

#include <QList>
#include <QString>
#include <QVariant>

// Translated printf-style formats ("%ld Episodes", "Sort by %@"). A translation is used only when
// its placeholders take the same arguments, of the same kinds, as the English format; otherwise
// the English text is used, so a faulty translation can neither drop nor misread an argument.
// Filling never goes through the C library's printf: every value is converted by its kind.
class FormattedText {
public:
    enum class Kind { Integer, Float, Object, Invalid };

    // What the argument at each position is read as ("%2$@ %1$ld" gives {Integer, Object}).
    // A format with a malformed or unsupported conversion, or one that mixes numbered and
    // plain placeholders, answers a single Invalid kind.
    static QList<Kind> argumentKinds(const QString& format);
    static bool placeholdersMatch(const QString& englishFormat, const QString& translatedFormat);

    // The translated format when its placeholders match the English one's, else the English.
    static QString checkedFormat(const QString& englishFormat, const QString& translatedFormat);

    // The format with its placeholders filled from the arguments (numbered ones by position);
    // a placeholder without an argument becomes empty, a malformed one is copied as it stands.
    static QString format(const QString& format, const QVariantList& arguments);

    // The English format checked against its translation (checkedFormat), then filled.
    static QString format(const QString& englishFormat, const QString& translatedFormat,
                          const QVariantList& arguments);
};
