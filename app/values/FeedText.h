#pragma once

#include <QString>

// Text rules for what feeds publish, shared by the parsed values and the stored episodes.

// The title as lists show it: the feed's title, "episode" or "ep." in front (any case) are
// dropped when the title is longer than the feed's title and three more characters, and so are
// blanks and separators (- : , ; # and dashes) at either end. A null feed title leaves the title
// as it is.
QString cleanEpisodeTitle(const QString& title, const QString& feedTitle);

// Show notes without embedded players, scripts, inline styles and classes, tracking pixels,
// payment badges and empty paragraphs. Tags match in any case and across line breaks.
QString cleanShowNotes(QString notes);
