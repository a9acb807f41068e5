/*
 * Supplies the player's interface pictures by name and helps to stretch and crop them. A lookup
 * tries a cache, then the application's resources, and last the drawing code, which picks a shape
 * by exact name or by prefix and reads the style from suffixes such as Hud and H. What comes out,
 * a null image included, stays cached for the life of the process, so a name is resolved once. The
 * cache is shared without a lock, so lookups must stay on one thread.
 */
#include "BRPlayerImages.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>

#include <cmath>

namespace {

// The fill is needed because a new QImage holds uninitialised pixels, and the shapes drawn later
// leave parts of the canvas untouched.
QImage canvas(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage roundedBar(int width, int height, const QColor& fill, const QColor& edge) {
    QImage image = canvas(width, height);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(edge);
    painter.setBrush(fill);
    // Half the shorter side makes the ends fully round: an 8 by 6 bar gets radius 3. The
    // half-pixel inset below puts the one-pixel outline on pixel centres, so it stays sharp and
    // inside the image. With a transparent edge just the fill shows.
    const double radius = std::min(width, height) / 2.0;
    painter.drawRoundedRect(QRectF(0.5, 0.5, width - 1, height - 1), radius, radius);
    return image;
}

// The strip's 76 × 64 background: a 6-point end at each side and a 64-point middle; the top half
// (rows 0 to 32 here) gives the top ends, the bottom half the bottom ends.
QImage stripBackground(bool hud, bool rounded) {
    QImage image = canvas(76, 64);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The gradient runs over rows 4 to 64, the same span as the shape, so both end colours are
    // reached exactly at its edges.
    QLinearGradient gradient(0, 4, 0, 64);
    if (hud) {
        gradient.setColorAt(0, QColor(62, 62, 62, 240));
        gradient.setColorAt(1, QColor(18, 18, 18, 240));
    } else {
        gradient.setColorAt(0, QColor(238, 238, 238));
        gradient.setColorAt(1, QColor(190, 190, 190));
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    // The strip is 60 high and its top ends start 4 above it: the shape starts there too.
    const double radius = rounded ? 5 : 0;
    painter.drawRoundedRect(QRectF(0, 4, 76, 60), radius, radius);
    // A lighter first row, as light falls on the strip's upper edge.
    painter.setBrush(hud ? QColor(255, 255, 255, 40) : QColor(255, 255, 255, 200));
    // On the rounded strip the highlight covers x 4 to 72, held back from the corners; the square
    // strip takes the full 76.
    painter.drawRect(QRectF(rounded ? 4 : 0, 4, rounded ? 68 : 76, 1));
    return image;
}

// A control of the strip: "Play", "Pause", "Rewind", "Forward", "Close", "Contents",
// "ContentsOpen", "AirPlay", "AirPlaying", "PlayerDivider"; lighter in the HUD, stronger when
// highlighted (pressed).
QImage stripControl(const QString& base, bool hud, bool highlighted) {
    const QColor ink = hud ? (highlighted ? QColor(255, 255, 255) : QColor(215, 215, 215))
                           : (highlighted ? QColor(0, 0, 0) : QColor(70, 70, 70));
    // The divider returns early because it has its own canvas size. A dark column beside a light
    // one makes it look like a groove.
    if (base == QLatin1String("PlayerDivider")) {
        QImage image = canvas(2, 40);
        QPainter painter(&image);
        painter.fillRect(QRectF(0, 0, 1, 40), hud ? QColor(0, 0, 0, 160) : QColor(0, 0, 0, 60));
        painter.fillRect(QRectF(1, 0, 1, 40), hud ? QColor(255, 255, 255, 30) : QColor(255, 255, 255, 170));
        return image;
    }
    // Transport controls get a 26-pixel canvas and the others 20. The coordinates below are
    // absolute, so a change of size means moving the shapes too.
    const bool transport = base == QLatin1String("Play") || base == QLatin1String("Pause") ||
                           base == QLatin1String("Rewind") || base == QLatin1String("Forward");
    const int size = transport ? 26 : 20;
    QImage image = canvas(size, size);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ink);
    // The four numbers are the triangle's bounding box, and the flag tells on which side the tip
    // lies, at half the height. For Play, (8, 5, 13, 16) puts the tip at (21, 13), on the middle
    // row of the 26-pixel canvas.
    auto triangle = [&painter](double left, double top, double width, double height, bool right) {
        QPainterPath path;
        if (right) {
            path.moveTo(left, top);
            path.lineTo(left + width, top + height / 2);
            path.lineTo(left, top + height);
        } else {
            path.moveTo(left + width, top);
            path.lineTo(left, top + height / 2);
            path.lineTo(left + width, top + height);
        }
        path.closeSubpath();
        painter.drawPath(path);
    };
    if (base == QLatin1String("Play")) {
        triangle(8, 5, 13, 16, true);
    } else if (base == QLatin1String("Pause")) {
        painter.drawRect(QRectF(7, 6, 4, 14));
        painter.drawRect(QRectF(15, 6, 4, 14));
    } else if (base == QLatin1String("Rewind")) {
        // The two triangles span x 3 to 13 and 12 to 22, overlapping by one pixel so that they
        // read as one sign. Forward is the exact mirror image within 26 pixels.
        triangle(3, 8, 10, 10, false);
        triangle(12, 8, 10, 10, false);
    } else if (base == QLatin1String("Forward")) {
        triangle(4, 8, 10, 10, true);
        triangle(13, 8, 10, 10, true);
    } else if (base == QLatin1String("Close")) {
        // The cross is made of strokes, so it needs a pen, which was switched off above for the
        // filled shapes.
        painter.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(6, 6), QPointF(14, 14));
        painter.drawLine(QPointF(14, 6), QPointF(6, 14));
    } else if (base == QLatin1String("Contents") || base == QLatin1String("ContentsOpen")) {
        // Three lines of a list; the open variant marks that Up Next holds episodes.
        for (int row = 0; row < 3; ++row) {
            painter.drawRect(QRectF(4, 5 + row * 4, 2, 2));
            painter.drawRect(QRectF(8, 5 + row * 4, 9, 2));
        }
        if (base == QLatin1String("ContentsOpen")) {
            painter.setBrush(hud ? QColor(120, 180, 255) : QColor(40, 110, 220));
            painter.drawEllipse(QRectF(13, 13, 6, 6));
        }
    } else if (base == QLatin1String("AirPlay") || base == QLatin1String("AirPlaying")) {
        // A screen with a triangle under it; blue while a wireless output plays.
        const QColor colour = base == QLatin1String("AirPlaying") ? QColor(40, 130, 240) : ink;
        painter.setPen(QPen(colour, 1.5));
        // Without a brush the screen stays hollow; the triangle after it is filled instead, and
        // its tip at row 11 reaches into the screen, whose lower edge is at 13.
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(3, 3, 14, 10), 1.5, 1.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        QPainterPath path;
        path.moveTo(10, 11);
        path.lineTo(15, 18);
        path.lineTo(5, 18);
        path.closeSubpath();
        painter.drawPath(path);
    } else {
        // A null image tells the caller that the name is no control, and it goes on to its other
        // names.
        return {};
    }
    return image;
}

QImage drawn(const QString& name) {
    // A final E selects square corners and Hud the dark colours: PlayerWindowHudE is dark and
    // square, PlayerWindow light and rounded.
    if (name == QLatin1String("PlayerWindow") || name == QLatin1String("PlayerWindowE") ||
        name == QLatin1String("PlayerWindowHud") || name == QLatin1String("PlayerWindowHudE"))
        return stripBackground(name.contains(QLatin1String("Hud")), !name.endsWith(QLatin1Char('E')));
    if (name.startsWith(QLatin1String("PB")) && name.size() > 2) {
        // "PB" + base name + "Hud" in full-screen mode + "H" when highlighted.
        QString base = name.mid(2);
        // Suffixes come off from the end: H has to go first, or the Hud before it would not be
        // found. PBPlayHudH becomes PlayHudH, then PlayHud, then Play, dark and highlighted. A new
        // control must not have a base name ending in H, as that letter would be taken for the
        // highlight.
        const bool highlighted = base.endsWith(QLatin1Char('H'));
        if (highlighted)
            base.chop(1);
        const bool hudControl = base.endsWith(QLatin1String("Hud"));
        if (hudControl)
            base.chop(3);
        const QImage control = stripControl(base, hudControl, highlighted);
        if (!control.isNull())
            return control;
    }
    // This sees Hud just at the very end of the name, so a name ending in HudH counts as not dark
    // here.
    const bool hud = name.endsWith(QLatin1String("Hud"));
    const QString base = hud ? name.chopped(3) : name;
    // The short side of these images equals the thickness at which the slider draws them, 6 or 5
    // for the bar and 3 for the track, so stretching happens along the length alone.
    if (base == QLatin1String("PPBar"))
        return roundedBar(8, 6, hud ? QColor(40, 40, 40) : QColor(225, 225, 225),
                          hud ? QColor(10, 10, 10) : QColor(150, 150, 150));
    if (base == QLatin1String("PPBarV"))
        return roundedBar(5, 8, hud ? QColor(40, 40, 40) : QColor(225, 225, 225),
                          hud ? QColor(10, 10, 10) : QColor(150, 150, 150));
    if (base == QLatin1String("PPTrack"))
        return roundedBar(6, 3, hud ? QColor(220, 220, 220) : QColor(80, 80, 80), Qt::transparent);
    if (base == QLatin1String("PPTrackV"))
        return roundedBar(3, 6, hud ? QColor(220, 220, 220) : QColor(80, 80, 80), Qt::transparent);
    // The whole name is compared, not the base, because the knob has one look for both styles. Its
    // 10-pixel circle sits centred in the 15-pixel square that the slider uses as the knob's area.
    if (name == QLatin1String("PPKnob")) {
        QImage image = canvas(15, 15);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor(110, 110, 110));
        painter.setBrush(QColor(250, 250, 250));
        painter.drawEllipse(QRectF(2.5, 2.5, 10, 10));
        return image;
    }
    // A prefix test gives the bezels for the button and the cell the same frame; both callers
    // stretch it over their whole target.
    if (name.startsWith(QLatin1String("PlayerImageBezel"))) {
        QImage image = canvas(20, 20);
        QPainter painter(&image);
        painter.setPen(QColor(0, 0, 0, 90));
        painter.drawRect(QRectF(0.5, 0.5, 19, 19));
        return image;
    }
    if (name.startsWith(QLatin1String("PodcastNoArtwork"))) {
        QImage image = canvas(40, 40);
        // Opaque grey replaces the canvas's transparent fill, so this placeholder covers what is
        // under it. The stem starts at (20, 26), the lowest point of the circle.
        image.fill(QColor(200, 200, 205));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(150, 150, 155), 3));
        painter.drawEllipse(QRectF(12, 10, 16, 16));
        painter.drawLine(QPointF(20, 26), QPointF(20, 33));
        return image;
    }
    if (name.startsWith(QLatin1String("PlayerChapterIndicator"))) {
        QImage image = canvas(9, 9);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The H test comes first, so a highlighted indicator is white in either style. The dark
        // style is asked for after that.
        painter.setBrush(name.endsWith(QLatin1Char('H')) ? QColor(255, 255, 255)
                         : hud                           ? QColor(200, 200, 200)
                                                         : QColor(60, 110, 200));
        QPainterPath triangle;
        triangle.moveTo(1, 0);
        triangle.lineTo(9, 4.5);
        triangle.lineTo(1, 9);
        triangle.closeSubpath();
        painter.drawPath(triangle);
        return image;
    }
    if (name.startsWith(QLatin1String("CHLink"))) {
        QImage image = canvas(12, 12);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(
            QPen(name.endsWith(QLatin1Char('H')) ? QColor(255, 255, 255) : QColor(110, 110, 110), 1.5));
        // The shaft ends at (9, 3), and the two short strokes that meet there form the arrow's
        // head.
        painter.drawLine(QPointF(3, 9), QPointF(9, 3));
        painter.drawLine(QPointF(5, 3), QPointF(9, 3));
        painter.drawLine(QPointF(9, 3), QPointF(9, 7));
        return image;
    }
    if (name.startsWith(QLatin1String("ConsumeFull")) || name.startsWith(QLatin1String("ConsumeHalf"))) {
        QImage image = canvas(9, 9);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor colour = name.endsWith(QLatin1Char('H')) ? QColor(255, 255, 255) : QColor(70, 130, 220);
        painter.setPen(colour);
        painter.setBrush(Qt::NoBrush);
        // The ring is drawn for both variants, so the half-filled one still shows a complete
        // circle.
        painter.drawEllipse(QRectF(0.5, 0.5, 8, 8));
        painter.setBrush(colour);
        // Pie angles count in sixteenths of a degree, anticlockwise from three o'clock. Starting
        // at 90 and spanning 180 degrees fills the left half.
        if (name.startsWith(QLatin1String("ConsumeFull")))
            painter.drawEllipse(QRectF(0.5, 0.5, 8, 8));
        else
            painter.drawPie(QRectF(0.5, 0.5, 8, 8), 90 * 16, 180 * 16);
        return image;
    }
    if (name.startsWith(QLatin1String("MiniVideoIndicator"))) {
        QImage image = canvas(10, 8);
        QPainter painter(&image);
        // The highlighted form is marked by HA here, not by a final H as in the names above.
        painter.fillRect(QRectF(0, 1, 7, 6),
                         name.endsWith(QLatin1String("HA")) ? QColor(255, 255, 255) : QColor(120, 120, 120));
        return image;
    }
    if (name.startsWith(QLatin1String("PlayerContentGlow"))) {
        QImage image = canvas(8, 3);
        image.fill(hud ? QColor(220, 220, 220) : QColor(60, 120, 220));
        return image;
    }
    // Just the dark form is drawn; the same name without Hud falls through to the null image.
    if (name == QLatin1String("TabBkgrHud")) {
        QImage image = canvas(4, 25);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 0, 25);
        gradient.setColorAt(0, QColor(60, 60, 60));
        gradient.setColorAt(1, QColor(35, 35, 35));
        painter.fillRect(image.rect(), gradient);
        return image;
    }
    return {};
}

} // namespace

QImage BRPlayerImages::image(const QString& name) {
    static QHash<QString, QImage> cache;
    // Null images are found here as well, so an unknown name costs one resource check and not one
    // per paint.
    if (auto it = cache.constFind(name); it != cache.constEnd())
        return *it;
    const QString resource = QStringLiteral(":/images/%1.png").arg(name);
    // A resource takes precedence, so adding a file of that name replaces the drawing. The choice
    // rests on the file being there: one that cannot be decoded gives a null image, not the
    // drawing.
    QImage result = QFile::exists(resource) ? QImage(resource) : drawn(name);
    cache.insert(name, result);
    return result;
}

void BRPlayerImages::drawThreePartImage(QPainter* painter, const QImage& image, int capWidth,
                                        const QRectF& rect, double opacity) {
    if (image.isNull() || rect.width() <= 0 || rect.height() <= 0)
        return;
    painter->save();
    // Multiplying keeps a fade the caller has already set: 0.5 on the painter and 0.6 here give
    // 0.3.
    painter->setOpacity(painter->opacity() * opacity);
    // When the rectangle is narrower than two caps, each is squeezed to half of it: a width of 3
    // with caps of 2 gives 1.5 each, and no middle is drawn.
    const double cap = std::min<double>(capWidth, rect.width() / 2);
    const double w = image.width();
    const double h = image.height();
    // At least one source column is kept for the middle. An image 6 wide with caps of 2 has 2
    // columns to stretch; one 4 wide has none left, so the column at x 2 is used.
    const double middle = std::max(1.0, w - 2 * capWidth);
    painter->drawImage(QRectF(rect.left(), rect.top(), cap, rect.height()), image, QRectF(0, 0, capWidth, h));
    painter->drawImage(QRectF(rect.right() - cap, rect.top(), cap, rect.height()), image,
                       QRectF(w - capWidth, 0, capWidth, h));
    if (rect.width() > 2 * cap)
        painter->drawImage(QRectF(rect.left() + cap, rect.top(), rect.width() - 2 * cap, rect.height()),
                           image, QRectF(capWidth, 0, middle, h));
    painter->restore();
}

void BRPlayerImages::drawNinePartImage(QPainter* painter, const QImage& image, const QRectF& rect, double top,
                                       double left, double bottom, double right, double opacity) {
    if (image.isNull() || rect.width() <= 0 || rect.height() <= 0)
        return;
    painter->save();
    painter->setOpacity(painter->opacity() * opacity);
    const double w = image.width();
    const double h = image.height();
    // Four cut positions per axis bound three parts, in the image and in the rectangle alike. For
    // the 5 by 8 upright bar with insets of 3 at top and bottom, the rows are cut at 0, 3, 5 and
    // 8, while the outer columns have no width and are skipped below. Insets keep their full size
    // in the target, so the rectangle should be at least as large as opposite insets together.
    const double xs[] = {0, left, w - right, w};
    const double ys[] = {0, top, h - bottom, h};
    const double dx[] = {rect.left(), rect.left() + left, rect.right() - right, rect.right()};
    const double dy[] = {rect.top(), rect.top() + top, rect.bottom() - bottom, rect.bottom()};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const QRectF source(xs[column], ys[row], xs[column + 1] - xs[column], ys[row + 1] - ys[row]);
            const QRectF target(dx[column], dy[row], dx[column + 1] - dx[column], dy[row + 1] - dy[row]);
            if (source.width() > 0 && source.height() > 0 && target.width() > 0 && target.height() > 0)
                painter->drawImage(target, image, source);
        }
    }
    painter->restore();
}

QRectF BRPlayerImages::centredSquare(const QSizeF& size) {
    const double w = size.width();
    const double h = size.height();
    // The height test guards the division. A 300 by 200 image gives the 200-pixel square at x 50,
    // and a 200 by 301 one the square at y 50, since the floor keeps the origin on a whole pixel.
    // A square image takes the last return with offset 0.
    if (h > 0 && w / h > 1)
        return QRectF(std::floor((w - h) / 2), 0, h, h);
    return QRectF(0, std::floor((h - w) / 2), w, w);
}
