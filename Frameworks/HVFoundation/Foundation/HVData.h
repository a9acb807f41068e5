#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Base64 and digests of raw bytes.

// Lenient Base64 decoding: characters outside the alphabet (line feeds, blanks, anything else) are
// skipped, the first "=" ends the input, and an unpadded final group is dropped. A text that is
// not pure ASCII decodes to empty data; a null text gives nothing.
std::optional<QByteArray> dataWithBase64EncodedString(const QString& text);

// Base64 text on one line.
QString stringFromBase64EncodedData(const QByteArray& data);
// Base64 text with a line feed after each line once it holds at least lineLength characters
// (lines come in whole groups of four, so 75 gives lines of 76). No line feeds when lineLength <= 0.
QString stringFromBase64EncodedDataWithLineLength(const QByteArray& data, qint64 lineLength);

// The MD5 digest of the bytes as 32 lower-case hexadecimal digits.
QString MD5Hash(const QByteArray& data);
// The MD5 digest of the bytes as 16 raw bytes.
QByteArray MD5Data(const QByteArray& data);

// A text literal's digest: its UTF-8 bytes, the same for the text and the byte readings.
QString MD5Hash(const char* text);
