#pragma once

#include "Error.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

// Property lists (XML and binary) as QVariant trees: dictionaries are QVariantMap, arrays
// QVariantList, and the leaves QString, bool, qint64/quint64, double, QDateTime and QByteArray; a
// keyed archive's reference (UID) reads as {"CF$UID": number}.
namespace PropertyList {

enum class Format { Xml, Binary };

// Reads XML or binary bytes. Nesting deeper than 64 levels or a malformed document is an error.
QVariant fromData(const QByteArray& data, Error* error = nullptr);
QByteArray toData(const QVariant& value, Format format = Format::Xml);

QVariant readFile(const QString& path, Error* error = nullptr);
// Replaces the file whole or not at all (AtomicFile).
bool writeFile(const QString& path, const QVariant& value, Format format = Format::Xml,
               Error* error = nullptr);

} // namespace PropertyList
