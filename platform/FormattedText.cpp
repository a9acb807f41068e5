/*
 * Fills printf-style formats from a list of variants and checks that a translated format takes the
 * same arguments as the English one. readPlaceholder() is the single parser behind both, so the
 * check and the output agree on where a placeholder ends and what it means. The check reduces each
 * format to a list of argument kinds and compares the lists; when they differ, the English format
 * is used. Missing arguments and unknown placeholders are handled without reading past the list.
 */
#include "FormattedText.h"

namespace {

// One parsed placeholder. The kind stays Invalid until a known conversion letter has been read.
struct Placeholder {
    qsizetype start = 0;
    qsizetype length = 0;
    bool literalPercent = false;
    int position = 0; // 1-based, 0 when not numbered
    bool leftAlign = false;
    bool zeroPad = false;
    bool plusSign = false;
    int width = 0;
    // -1 means no precision was given, which differs from an explicit 0.
    int precision = -1;
    QChar conversion;
    FormattedText::Kind kind = FormattedText::Kind::Invalid;
};

// Conversions of one kind are interchangeable to the check: a translation may use %x for %d or %s
// for %@, but not %@ for %d.
FormattedText::Kind kindOf(QChar c) {
    switch (c.unicode()) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
    case 'c':
    case 'C':
        return FormattedText::Kind::Integer;
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
        return FormattedText::Kind::Float;
    case '@':
    case 's':
    case 'S':
        return FormattedText::Kind::Object;
    default:
        return FormattedText::Kind::Invalid;
    }
}

// Moves `i` past the digits it reads and returns 0 if there are none. It stops once the value has
// reached 10000, so the result is at most 99999 and cannot overflow; of "123456" it reads 12345
// and leaves the 6.
int readNumber(const QString& text, qsizetype& i) {
    int value = 0;
    while (i < text.size() && text[i].isDigit() && value < 10000)
        value = value * 10 + text[i++].digitValue();
    return value;
}

// Reads the placeholder that begins with the '%' at `start`.
Placeholder readPlaceholder(const QString& text, qsizetype start) {
    Placeholder p;
    p.start = start;
    qsizetype i = start + 1;
    if (i < text.size() && text[i] == QLatin1Char('%')) {
        p.literalPercent = true;
        p.length = 2;
        return p;
    }
    // A numbered argument: digits followed by '$'.
    qsizetype j = i;
    // Read with a separate index, because digits without a '$' belong to the flags and the width.
    // "%2$d" takes argument 2, while "%05d" is read again from the 0 as zero padding and width 5.
    const int number = readNumber(text, j);
    if (j > i && j < text.size() && text[j] == QLatin1Char('$')) {
        p.position = number;
        i = j + 1;
    }
    // Flags may come in any order and end at the first other character, so the 0 in "%10d" is part
    // of the width. Space, '#' and the apostrophe are accepted without effect.
    for (; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('-'))
            p.leftAlign = true;
        else if (c == QLatin1Char('0'))
            p.zeroPad = true;
        else if (c == QLatin1Char('+'))
            p.plusSign = true;
        else if (c != QLatin1Char(' ') && c != QLatin1Char('#') && c != QLatin1Char('\''))
            break;
    }
    p.width = readNumber(text, i);
    if (i < text.size() && text[i] == QLatin1Char('.')) {
        ++i;
        // A point without digits gives precision 0, as in printf.
        p.precision = readNumber(text, i);
    }
    // Length modifiers are skipped: the variant knows the size of its own value, so %d and %lld
    // read alike.
    while (i < text.size() && QStringLiteral("hlqLzjt").contains(text[i]))
        ++i;
    // The text ended before a conversion letter. The placeholder stays Invalid and covers the
    // rest, so the '%' that ends "100%" has length 1.
    if (i >= text.size()) {
        p.length = i - start;
        return p;
    }
    p.conversion = text[i];
    p.kind = kindOf(p.conversion);
    p.length = i + 1 - start;
    return p;
}

QList<Placeholder> placeholdersOf(const QString& text) {
    QList<Placeholder> result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('%'))
            continue;
        Placeholder p = readPlaceholder(text, i);
        // The loop adds the last step itself. Jumping over the whole placeholder keeps the second
        // '%' of "%%" from starting another one.
        i += p.length - 1;
        if (!p.literalPercent)
            result.append(p);
    }
    return result;
}

// Only ever lengthens the text; one wider than the field is returned whole.
QString pad(QString text, const Placeholder& p, bool numeric) {
    if (text.size() >= p.width)
        return text;
    if (p.leftAlign)
        return text.leftJustified(p.width, QLatin1Char(' '));
    if (p.zeroPad && numeric) {
        // Zeros go between the sign and the digits: "-7" in width 5 becomes "-0007". Left
        // alignment has been dealt with above and wins over zeros.
        const bool sign = text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'));
        const QString digits = sign ? text.mid(1) : text;
        return (sign ? text.left(1) : QString()) +
               digits.rightJustified(p.width - (sign ? 1 : 0), QLatin1Char('0'));
    }
    return text.rightJustified(p.width, QLatin1Char(' '));
}

QString render(const Placeholder& p, const QVariant& value) {
    switch (p.kind) {
    case FormattedText::Kind::Integer: {
        const qlonglong n = value.toLongLong();
        QString text;
        switch (p.conversion.unicode()) {
        case 'x':
            // Negative numbers show as their 64-bit two's complement, so -1 gives sixteen f's.
            text = QString::number(static_cast<qulonglong>(n), 16);
            break;
        case 'X':
            text = QString::number(static_cast<qulonglong>(n), 16).toUpper();
            break;
        case 'o':
            text = QString::number(static_cast<qulonglong>(n), 8);
            break;
        case 'u':
            text = QString::number(static_cast<qulonglong>(n));
            break;
        case 'c':
        case 'C':
            text = QString(QChar(static_cast<char16_t>(n)));
            break;
        default:
            text = QString::number(n);
            if (p.plusSign && n >= 0)
                text.prepend(QLatin1Char('+'));
        }
        return pad(text, p, true);
    }
    case FormattedText::Kind::Float: {
        const double d = value.toDouble();
        // Six decimals unless told otherwise, as in printf.
        const int precision = p.precision < 0 ? 6 : p.precision;
        // The number is made with the lower-case form and raised afterwards, so 1.5 with %E
        // becomes "1.500000E+00".
        const char form = p.conversion.toLower().toLatin1();
        QString text = QString::number(d, form == 'f' ? 'f' : form, precision);
        if (p.conversion.isUpper())
            text = text.toUpper();
        if (p.plusSign && d >= 0)
            text.prepend(QLatin1Char('+'));
        return pad(text, p, true);
    }
    case FormattedText::Kind::Object: {
        QString text = value.toString();
        // For text the precision is a maximum length: "%.3@" turns "Podcast" into "Pod".
        if (p.precision >= 0)
            text.truncate(p.precision);
        return pad(text, p, false);
    }
    case FormattedText::Kind::Invalid:
        break;
    }
    return {};
}

} // namespace

// Lists the kinds in the order of the arguments, not of the text: "%2$@ %1$d" gives Integer,
// Object. A format that cannot be used gives a single Invalid; one without placeholders gives an
// empty list, which is valid.
QList<FormattedText::Kind> FormattedText::argumentKinds(const QString& format) {
    const QList<Placeholder> placeholders = placeholdersOf(format);
    QList<Kind> kinds;
    bool numbered = false, plain = false;
    int next = 0;
    for (const Placeholder& p : placeholders) {
        if (p.kind == Kind::Invalid)
            return {Kind::Invalid};
        (p.position > 0 ? numbered : plain) = true;
        const int index = p.position > 0 ? p.position - 1 : next++;
        // Bounds the list that a number such as "%90000$d" would otherwise make it build.
        if (index >= 64)
            return {Kind::Invalid};
        // Arguments not seen yet are held as Invalid. One that is still so at the end is a gap:
        // "%2$d" alone never reads argument 1.
        while (kinds.size() <= index)
            kinds.append(Kind::Invalid);
        // An argument may appear more than once, but only with the same kind.
        if (kinds[index] != Kind::Invalid && kinds[index] != p.kind)
            return {Kind::Invalid};
        kinds[index] = p.kind;
    }
    // A gap in the numbering leaves an argument unread, as does mixing the two styles.
    if ((numbered && plain) || kinds.contains(Kind::Invalid))
        return {Kind::Invalid};
    return kinds;
}

bool FormattedText::placeholdersMatch(const QString& englishFormat, const QString& translatedFormat) {
    const QList<Kind> english = argumentKinds(englishFormat);
    // The English side is tested for Invalid first, since two unusable formats would otherwise
    // compare equal.
    return !english.contains(Kind::Invalid) && english == argumentKinds(translatedFormat);
}

QString FormattedText::checkedFormat(const QString& englishFormat, const QString& translatedFormat) {
    // A translation identical to the English text passes without parsing, as falling back would
    // give the same string.
    if (translatedFormat == englishFormat || placeholdersMatch(englishFormat, translatedFormat))
        return translatedFormat;
    return englishFormat;
}

QString FormattedText::format(const QString& format, const QVariantList& arguments) {
    QString result;
    result.reserve(format.size() + 16);
    int next = 0;
    qsizetype copiedUpTo = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != QLatin1Char('%'))
            continue;
        result += QStringView(format).mid(copiedUpTo, i - copiedUpTo);
        const Placeholder p = readPlaceholder(format, i);
        if (p.literalPercent)
            result += QLatin1Char('%');
        else if (p.kind == Kind::Invalid)
            result += QStringView(format).mid(i, p.length);
        else {
            // Only unnumbered placeholders advance `next`. An argument that is not in the list
            // leaves its place empty.
            const int index = p.position > 0 ? p.position - 1 : next++;
            if (index < arguments.size())
                result += render(p, arguments[index]);
        }
        i += p.length - 1;
        // Plain text is copied in stretches: from here up to the next '%', or to the end after the
        // loop.
        copiedUpTo = i + 1;
    }
    result += QStringView(format).mid(copiedUpTo);
    return result;
}

QString FormattedText::format(const QString& englishFormat, const QString& translatedFormat,
                              const QVariantList& arguments) {
    return format(checkedFormat(englishFormat, translatedFormat), arguments);
}
