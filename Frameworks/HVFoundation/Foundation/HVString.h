#pragma once

#include <QString>

// Text utilities of the shared library.

// The lower-case hexadecimal MD5 of the text's UTF-8 bytes. Episode identities, feed and download
// file names, artwork file names and resume keys rest on it.
QString MD5Hash(const QString& text);
