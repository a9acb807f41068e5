#pragma once

#include <QString>

// The HTML 4 character-entity table (252 named entities; "apos" is also read, since XML writers
// produce it).
namespace HVHTMLEntities {

// The code point of a named entity (without "&" and ";"), or 0 when there is none.
char32_t codePointForName(QStringView name);

// The entity name of a code point (without "&" and ";"), or an empty view when it has none.
// "apos" is never written: HTML 4 has no such entity.
QLatin1String nameForCodePoint(char32_t codePoint);

} // namespace HVHTMLEntities
