#pragma once

#include <QImage>
#include <QString>

// The directory's own pictures, drawn on first use and kept: the sources' icons ("DSAudio",
// "DSVideo", "DSEnhanced", "DSGenres", "DSSearch", "DSFeed", each with an "H" variant for the
// selected row), the source row's selection ("DSSelection", "DSSelectionH" while the window is in
// the background), the header buttons ("NavHeaderButton", "NavHeaderButtonH" while pressed) and
// the video badge ("EpisodesVideo", "EpisodesVideoH" on a selected row). A name it does not know
// gives an empty image.
namespace BRDirectoryImages {
QImage image(const QString& name);
}
