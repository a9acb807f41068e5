#pragma once

#include <QString>
#include <QStringList>

class QMimeData;

// The pasteboard's item types by their own names, carried in MIME data. The standard types travel
// in the formats other programs read: "public.url" and "public.file-url" as a URI list,
// "public.utf8-plain-text" as UTF-8 text. The application's private types ("com.halvenor....")
// travel under their exact names.
namespace PasteboardTypes {

inline const QString kURL = QStringLiteral("public.url");
inline const QString kFileURL = QStringLiteral("public.file-url");
inline const QString kPlainText = QStringLiteral("public.utf8-plain-text");

// The MIME format that carries the type.
QString mimeFormat(const QString& type);

// Writes a string value of the type: a URL is added to the URI list, text replaces the text, a
// private type's value is stored as UTF-8.
void writeString(QMimeData* data, const QString& type, const QString& value);

// The types the data offers: "public.url" for a URI that is not a file, "public.file-url" for a
// file URI, "public.utf8-plain-text" for text, then each other format under its own name.
QStringList types(const QMimeData* data);
bool offers(const QMimeData* data, const QString& type);

// The string of the type: the first matching URI's exact text, the text, or the private value;
// empty when the type is not offered.
QString stringForType(const QMimeData* data, const QString& type);

} // namespace PasteboardTypes
