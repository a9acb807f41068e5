#pragma once

#include <QString>

// International domain names: host names to and from their ASCII form, label by label, with
// Punycode (RFC 3492). Only "." separates labels; labels keep their case, and no step of the IDNA
// name preparation is applied beyond normalisation form KC. Wherever encoding or decoding fails the
// input comes back unchanged.
class HVIDN {
public:
    // The host itself when it is all ASCII; otherwise each label normalised (NFKC) and encoded.
    static QString IDNEncodedHostname(const QString& host);
    // Each "xn--" label decoded; the host itself when no label changed.
    static QString IDNDecodedHostname(const QString& host);
    // The URL text with its host (and nothing else) encoded. The host is the part after "://" and
    // any user information, up to the first "/", "?" or "#", without a trailing ":port".
    static QString IDNEncodedURLString(const QString& urlString);

    // One label: "xn--" and its Punycode, or the label itself when it is all ASCII, longer than 1024
    // UTF-16 units, or its code would exceed 1023 characters.
    static QString punycodeEncode(const QString& label);
    // One "xn--" label decoded; unchanged when it is no well-formed Punycode label, decodes to an
    // excluded code point, or is not in normalisation form KC once decoded.
    static QString punycodeDecode(const QString& label);
};
