#pragma once

#include <QString>

class Url;

// Text utilities of the shared library. None of them keeps state: each may run on any thread.
// Texts are counted in UTF-16 code units; byte forms are UTF-8. "Nothing" is a null QString.

// Finds web addresses in text; group 1 is the whole address.
extern const QString kHVFoundationURLRegexPattern;

// Encoding numbers of the platform's string-encoding numbering (the ones supported here), as callers pass
// them to stringByEscapingCharactersInString.
constexpr quint32 kHVStringEncodingUTF8 = 0x08000100;
constexpr quint32 kHVStringEncodingISOLatin1 = 0x0201;
constexpr quint32 kHVStringEncodingASCII = 0x0600;

// Regular-expression option bits for replaceOccurrencesOfRegex.
constexpr quint32 kHVRegexCaseInsensitive = 1;
constexpr quint32 kHVRegexAllowCommentsAndWhitespace = 2;
constexpr quint32 kHVRegexIgnoreMetacharacters = 4;
constexpr quint32 kHVRegexDotMatchesLineSeparators = 8;
constexpr quint32 kHVRegexAnchorsMatchLines = 16;

// A new UUID in its canonical 36-character form with upper-case hexadecimal digits.
QString uuid();

// The current user's home folder as the user database records it, not $HOME (which tests and
// sandboxes redirect). Without an entry for the user, the process's home folder.
QString realHomeDirectory();

// Plain text from an HTML fragment: tags removed, white space folded, entities decoded last.
// Given a text nobody else holds, it strips it in place.
QString stringByStrippingHTML(const QString& html);
QString stringByStrippingHTML(QString&& html);

// HTML 4 named entities and decimal/hexadecimal character references replaced by their characters.
// Unknown or malformed references stay as they are.
QString stringByDecodingHTMLEntities(const QString& text);

// Every character that has an HTML 4 named entity written as that entity.
QString stringByEncodingHTMLEntities(const QString& text);

// The text made safe for XML character data and attribute values: & < > ' ’ " become entities,
// and characters XML 1.0 does not allow (most control characters, lone surrogates, U+FFFE and
// U+FFFF) are dropped, so no title can make a written document unreadable. With
// includingWhitespaces the result is also trimmed and each line feed becomes "</br>".
QString stringByEncodingStandardHTMLEntities(const QString& text);
QString stringByEncodingStandardHTMLEntitiesIncludingWhitespaces(const QString& text,
                                                                 bool includingWhitespaces);

// Percent escaping: characters that may never stand in a URL (controls, space, " # % < > [ ]
// backslash ^ ` { } | and everything outside ASCII) and every character of `characters` become "%XX" per
// byte in the encoding (upper-case hex). A percent sign is always escaped again. Nothing when the
// text cannot be written in the encoding or the encoding is unknown.
QString stringByEscapingCharactersInString(const QString& text, const QString& characters, quint32 encoding);
QString stringByEscapingCharactersInString(const QString& text, const QString& characters);
QString stringByEscapingPath(const QString& text);
// Everything but ASCII letters and digits escaped: for URL query values.
QString stringByEscapingStandardCharacters(const QString& text);

// The lower-case hexadecimal MD5 of the text's UTF-8 bytes. Episode identities, feed and download
// file names, artwork file names and resume keys rest on it.
QString MD5Hash(const QString& text);

// Every match of the pattern (compiled case-insensitively) replaced by the template, in which "$n"
// stands for group n and "\" takes the next character literally. Nothing when the pattern is bad.
QString stringByReplacingOccurrencesOfRegex(const QString& text, const QString& pattern,
                                            const QString& replacement);

// The text of group `capture` of the first match (case-sensitive); 0 is the whole match. Nothing
// when there is no match, the pattern has fewer groups or the group took no part in the match.
QString stringByMatchingRegex(const QString& text, const QString& pattern, quint32 capture);

// The number of non-overlapping matches (case-sensitive); 0 for a bad pattern.
quint32 numberOfMatchesUsingRegex(const QString& text, const QString& pattern);

// The text itself when it has at most maxLength UTF-16 units (a negative maxLength counts as
// unlimited); otherwise its beginning cut to maxLength units, widened so no grapheme is split,
// followed by "…".
QString tailTruncatedStringWithMaxLength(const QString& text, qint64 maxLength);

// Orders two texts ignoring case and one leading article ("the ", "a ", "l'", "las "...): -1 when
// text comes first, 0 when they are the same, 1 when other comes first.
int naturalCaseInsensitiveCompare(const QString& text, const QString& other);

// True when the two compare equal ignoring case; a null other text is never equal.
bool caseInsensitiveEquals(const QString& text, const QString& other);

// Replaces every match in place (options: the kHVRegex... bits) and returns the number of
// replacements; 0 and the text unchanged for a bad pattern. Case-sensitive without options.
quint32 replaceOccurrencesOfRegex(QString& text, const QString& pattern, const QString& replacement,
                                  quint32 options = 0);

// Rich text (HTML) of a link: the whole text links to the URL's absolute string, in blue with a
// single underline; link-aware widgets show the pointing hand over it.
QString hyperlinkFromString(const QString& text, const Url& url);
