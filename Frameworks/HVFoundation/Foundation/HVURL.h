#pragma once

#include "Url.h"

#include <QMap>
#include <QString>

// URL utilities of the shared library. Each takes a Url (which keeps its exact text) and returns a
// new Url value; none changes its argument.

// The text trimmed of white space and line breaks at both ends, every inner space written as "%20",
// parsed as a URL. No other character is escaped: a text holding a character that may not stand in
// a URL (a non-ASCII letter, a second "#", a stray "%") gives an empty Url, as does a null text.
Url URLWithInsecureString(const QString& text);
// The same, with a relative reference resolved against the base (RFC 3986). An absolute reference
// ignores the base and keeps its exact text.
Url URLWithInsecureString(const QString& text, const Url& base);

// An address as a browser reads one found in a page: trimmed, every character that may not stand
// in a URL percent-encoded as UTF-8 (a non-ASCII letter, a space, "|", "{", "}", a "%" that starts
// no escape), and a relative or scheme-relative reference resolved against the base (left as it
// is without one). An absolute
// address that needs no escape keeps its exact text. Empty for a null or blank text, or one that
// still is no URL.
Url URLWithBrowserString(const QString& text, const Url& base = Url());

// The URL without "name:password@" (or "name@") after the scheme's "://". The URL itself when it
// has no scheme, no host, or neither a user name nor a password.
Url URLByDeletingUsernameAndPassword(const Url& url);

// The URL without its query ("?" and the query text); a fragment stays. The URL itself when it has
// no query.
Url URLByDeletingQuery(const Url& url);

// The URL with "name=value" pairs added, joined by "&", in the map's order. Names go as they are;
// every character of a value but the ASCII letters and digits is percent-escaped (UTF-8). An empty
// map gives the URL itself. A URL that already has a query gets the pairs after an "&", and a
// fragment stays at the end.
Url URLByAddingQueryParameters(const Url& url, const QMap<QString, QString>& parameters);

// The query's "name=value" pieces: names lower-cased, values with "+" read as a space and
// percent-decoded as UTF-8 (ISO Latin-1 when the bytes are no UTF-8). A piece without "=" or with a
// malformed escape is skipped; a later piece of the same name wins.
QMap<QString, QString> queryParameters(const Url& url);

// The address for display: without the scheme and its ":", trimmed of "/" at both ends, without a
// leading lower-case "www.".
QString prettyString(const Url& url);

// True when the two URLs are equal, or when scheme and host (both ignoring case), path (ignoring
// case only for a file URL on a volume whose names ignore case), port and query are equal.
bool isEquivalent(const Url& url, const Url& other);

// The order of the two URLs' texts, case-sensitive: below 0, 0 or above 0.
int compare(const Url& url, const Url& other);
