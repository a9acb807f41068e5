#pragma once

#include <QString>

// Episode titles as the player shows them.
namespace BRPlaybackTitles {

// The episode title without a leading feed title, "episode" or "ep." (each removed in turn
// where it begins the title, ignoring case), trimmed of white space and "-:,;—#–"; only when the
// title is more than 3 characters longer than the feed title. Without a feed title the title
// comes back unchanged.
QString cleanTitle(const QString& title, const QString& feedTitle);

} // namespace BRPlaybackTitles
