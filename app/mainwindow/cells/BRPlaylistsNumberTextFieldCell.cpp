#include "BRPlaylistsNumberTextFieldCell.h"

#include <QFile>

BRPlaylistsNumberTextFieldCell::BRPlaylistsNumberTextFieldCell(QWidget* parent)
    : BRSourcesNumberTextFieldCell(parent) {}

QString BRPlaylistsNumberTextFieldCell::imageName(bool inBackground) const {
    const QString name = inBackground ? QStringLiteral("PlaylistPillD") : QStringLiteral("PlaylistPill");
    // Without pictures of its own the lists' pill is the subscriptions' one.
    if (!QFile::exists(QStringLiteral(":/images/%1.png").arg(name)))
        return BRSourcesNumberTextFieldCell::imageName(inBackground);
    return name;
}
