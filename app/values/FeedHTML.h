#pragma once

#include <QString>

// Feed text made safe for the pages the application builds from it: every feed value is
// escaped, and a description keeps only harmless markup.
namespace FeedHTML {

// & < > " ' as entities.
QString escaped(const QString& text);

// The description's markup reduced to text formatting, lists, line breaks and links: other tags
// are dropped (script, style and similar with their content), attributes other than a link's
// http, https or mailto address are dropped, comments go, and a stray "<" is shown as text.
QString sanitizedDescription(const QString& html);

} // namespace FeedHTML
