/*
 * Names the pill image behind a playlist's count: PlaylistPillD in the background, PlaylistPill
 * otherwise.
 */
#include "BRPlaylistsNumberTextFieldCell.h"

BRPlaylistsNumberTextFieldCell::BRPlaylistsNumberTextFieldCell(QWidget* parent)
    : BRSourcesNumberTextFieldCell(parent) {}

QString BRPlaylistsNumberTextFieldCell::imageName(bool inBackground) const {
    return inBackground ? QStringLiteral("PlaylistPillD") : QStringLiteral("PlaylistPill");
}
