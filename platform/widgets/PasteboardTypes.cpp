/*
 * Translates between pasteboard type names and the formats of a QMimeData, both ways. File and
 * other URLs share one URI list and are told apart by scheme only on reading, so writeString
 * appends to the list while types and stringForType sort its entries. Other types, plain text
 * aside, pass through under their own names as UTF-8.
 */
#include "PasteboardTypes.h"

#include <QByteArray>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace PasteboardTypes {

namespace {
const QString kUriList = QStringLiteral("text/uri-list");
const QString kTextPlain = QStringLiteral("text/plain");

// The URI list as its lines say it (QUrl would rewrite what it was given).
QStringList uriLines(const QMimeData* data) {
    QStringList lines;
    if (!data->hasFormat(kUriList))
        return lines;
    const QString text = QString::fromUtf8(data->data(kUriList));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        // Lines of a URI list end in CR LF, so trimming also removes the CR that the split leaves;
        // a line starting with # is a comment.
        const QString uri = line.trimmed();
        if (!uri.isEmpty() && !uri.startsWith(QLatin1Char('#')))
            lines.append(uri);
    }
    return lines;
}

bool isFileUri(const QString& uri) {
    return uri.startsWith(QLatin1String("file:"), Qt::CaseInsensitive);
}
} // namespace

QString mimeFormat(const QString& type) {
    if (type == kURL || type == kFileURL)
        return kUriList;
    if (type == kPlainText)
        return kTextPlain;
    return type;
}

void writeString(QMimeData* data, const QString& type, const QString& value) {
    if (type == kURL || type == kFileURL) {
        // setData replaces the whole format, so the URIs already there are read back first: adding
        // b to a writes a, CR LF, b, CR LF.
        QStringList lines = uriLines(data);
        lines.append(value);
        data->setData(kUriList, (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    } else if (type == kPlainText) {
        data->setText(value);
    } else {
        data->setData(type, value.toUtf8());
    }
}

QStringList types(const QMimeData* data) {
    QStringList result;
    if (!data)
        return result;
    const QStringList uris = uriLines(data);
    if (std::any_of(uris.begin(), uris.end(), [](const QString& uri) { return !isFileUri(uri); }))
        result.append(kURL);
    if (std::any_of(uris.begin(), uris.end(), isFileUri))
        result.append(kFileURL);
    // Only text written as text: Qt also answers a URI list as text.
    const QStringList formats = data->formats();
    // The prefix also matches forms with parameters, such as text/plain;charset=utf-8, which the
    // loop below then leaves out.
    if (std::any_of(formats.begin(), formats.end(),
                    [](const QString& f) { return f.startsWith(kTextPlain); }))
        result.append(kPlainText);
    for (const QString& format : formats)
        if (format != kUriList && !format.startsWith(kTextPlain) && !result.contains(format))
            result.append(format);
    return result;
}

bool offers(const QMimeData* data, const QString& type) {
    return types(data).contains(type);
}

QString stringForType(const QMimeData* data, const QString& type) {
    if (!data)
        return {};
    if (type == kURL || type == kFileURL) {
        // One comparison serves both types: kFileURL wants isFileUri true, kURL wants it false.
        for (const QString& uri : uriLines(data))
            if (isFileUri(uri) == (type == kFileURL))
                return uri;
        return {};
    }
    if (type == kPlainText)
        return data->hasText() ? data->text() : QString();
    return data->hasFormat(type) ? QString::fromUtf8(data->data(type)) : QString();
}

} // namespace PasteboardTypes
