/*
 * Finds the icon for a list in two steps: the list's class and predicate type give an image name,
 * and the name gives a pixmap. A bundled resource wins; without one, a rounded square with a glyph
 * is painted. A value that holds no list gets an empty name and so a null result.
 */
#include "BRPlaylistImageValueTransformer.h"

#include "CDPlaylist.h"
#include "CDSmartPlaylist.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kIconSize = 16;

// The drawn stand-in of each icon: a glyph on a rounded square.
QString glyphFor(const QString& base) {
    static const QHash<QString, QString> glyphs{
        {QStringLiteral("SmartPlaylistUnplayed"), QStringLiteral("\u25CF")},
        {QStringLiteral("SmartPlaylistFavorites"), QStringLiteral("\u2605")},
        {QStringLiteral("SmartPlaylistDownloaded"), QStringLiteral("\u2193")},
        {QStringLiteral("SmartPlaylistPartials"), QStringLiteral("\u25D0")},
        {QStringLiteral("SmartPlaylistNew"), QStringLiteral("\u2726")},
        {QStringLiteral("SmartPlaylistRecents"), QStringLiteral("\u21BA")},
        {QStringLiteral("SmartPlaylistGeneric"), QStringLiteral("\u2699")},
        {QStringLiteral("PlaylistGeneric"), QStringLiteral("\u2261")},
    };
    // An unknown name gives an empty string, which leaves the square without a glyph.
    return glyphs.value(base);
}

} // namespace

QVariant BRPlaylistImageValueTransformer::transformedValue(const QVariant& value) const {
    // A value without a stored object gives a null pointer, which passes through the cast and
    // imageName as null and ends as an empty name.
    const QString name = imageName(dynamic_cast<const CDList*>(value.value<ManagedObject*>()));
    return name.isEmpty() ? QVariant() : QVariant(image(name));
}

QString BRPlaylistImageValueTransformer::imageName(const CDList* list) {
    if (const auto* smart = dynamic_cast<const CDSmartPlaylist*>(list)) {
        static const QHash<QString, QString> byType{
            {QStringLiteral("unplayed"), QStringLiteral("SmartPlaylistUnplayed")},
            {QStringLiteral("starred"), QStringLiteral("SmartPlaylistFavorites")},
            {QStringLiteral("downloaded"), QStringLiteral("SmartPlaylistDownloaded")},
            {QStringLiteral("partially_played"), QStringLiteral("SmartPlaylistPartials")},
            {QStringLiteral("recent"), QStringLiteral("SmartPlaylistNew")},
            {QStringLiteral("recently_played"), QStringLiteral("SmartPlaylistRecents")},
        };
        // A missing or unknown type falls back to the generic smart icon, so a new kind needs an
        // entry both here and in the glyph table to get its own drawing.
        return byType.value(smart->smartPredicate().value(QStringLiteral("type")).toString(),
                            QStringLiteral("SmartPlaylistGeneric"));
    }
    if (dynamic_cast<const CDPlaylist*>(list))
        return QStringLiteral("PlaylistGeneric");
    return {};
}

QPixmap BRPlaylistImageValueTransformer::image(const QString& name) {
    if (name.isEmpty())
        return {};
    // The full name is looked up, suffix included, so a "D" variant can have its own file.
    const QString resource = QStringLiteral(":/images/%1.png").arg(name);
    if (QFile::exists(resource))
        return QPixmap(resource);
    // The match is case sensitive: "SmartPlaylistUnplayed" ends in a small d and is not dimmed,
    // while "PlaylistGenericD" is, and loses its last letter for the glyph lookup.
    const bool dimmed = name.endsWith(QLatin1Char('D'));
    const QString base = dimmed ? name.chopped(1) : name;
    const bool smart = base.startsWith(QLatin1String("Smart"));
    QPixmap image(kIconSize * 2, kIconSize * 2);
    // The pixmap has 32 by 32 pixels, but with this ratio the painter works in 16 by 16 units. It
    // must be set before painting starts, or the drawing would fill only a quarter of the image.
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = smart ? QColor(98, 126, 178) : QColor(120, 132, 150);
    if (dimmed)
        fill = QColor(160, 164, 170);
    QPainterPath square;
    square.addRoundedRect(QRectF(0.5, 0.5, kIconSize - 1, kIconSize - 1), 3, 3);
    painter.fillPath(square, fill);
    QFont font = painter.font();
    font.setPixelSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, kIconSize, kIconSize), Qt::AlignCenter, glyphFor(base));
    return image;
}
