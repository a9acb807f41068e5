/*
 * Draws one row of the list of playlists: icon, name and a count badge at the right edge.
 * setObjectValue binds the row to a list and refresh fills the three parts and then lays them out.
 * paintEvent keeps the icon in step with the window's foreground or background state. The static
 * helpers work out names and icons from a list alone, and draggingImage paints a separate picture
 * of the row for drags.
 */
#include "BRPlaylistTableCellView.h"

#include "BRPlaylistsNumberTextFieldCell.h"
#include "BRSourcesPrimaryTextFieldCell.h"
#include "CDPlaylist.h"
#include "CDSmartPlaylist.h"
#include "HVWindow.h"
#include "Localization.h"

#include <QFile>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int kIconSize = 16;
constexpr int kMargin = 10;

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
    // An unknown name gives an empty string, so the icon is then a plain square.
    return glyphs.value(base);
}
} // namespace

BRPlaylistTableCellView::BRPlaylistTableCellView(QWidget* parent)
    : QWidget(parent), m_imageView(new QLabel(this)), m_textField(new BRSourcesPrimaryTextFieldCell(this)),
      m_unplayedCountTextField(new BRPlaylistsNumberTextFieldCell(this)) {
    // Clicks fall through to the table beneath, which handles selection and dragging; otherwise
    // the cell would swallow them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("BRPlaylistTableCellView"));
    resize(240, kRowHeight);
    m_imageView->setObjectName(QStringLiteral("imageView"));
    m_imageView->setGeometry(8, (kRowHeight - kIconSize) / 2, kIconSize, kIconSize);
    m_textField->setObjectName(QStringLiteral("textField"));
    // The width is only a start: layoutSubviews replaces it, while x, y and height stay as set
    // here.
    m_textField->setGeometry(32, (kRowHeight - 18) / 2, 180, 18);
    QFont badgeFont = m_unplayedCountTextField->font();
    badgeFont.setBold(true);
    // The badge is set at 85 percent of the normal size, so 13 points become 11.05.
    badgeFont.setPointSizeF(badgeFont.pointSizeF() * 0.85);
    m_unplayedCountTextField->setFont(badgeFont);
    m_unplayedCountTextField->setObjectName(QStringLiteral("unplayedCountTextField"));
    m_unplayedCountTextField->setGeometry(200, (kRowHeight - 16) / 2, 20, 16);
    m_unplayedCountTextField->hide();
}

// A row can be handed a different list. Its count is then reset to -1, so the former list's number
// never appears beside the new name; the same list keeps its count.
void BRPlaylistTableCellView::setObjectValue(CDList* list) {
    if (list != m_list)
        m_count = -1;
    m_list = list;
    refresh(m_count);
}

// A count of 12 shows "12"; 0 and the unknown value -1 both leave the text empty.
void BRPlaylistTableCellView::refresh(qint64 count) {
    m_count = count;
    m_textField->setText(playlistName());
    m_imageView->setPixmap(icon());
    m_unplayedCountTextField->setText(count > 0 ? QString::number(count) : QString());
    m_unplayedCountTextField->setVisible(!countFieldHidden());
    // Comes last because the room left for the name depends on the badge's new text and
    // visibility.
    layoutSubviews();
}

// paintEvent calls this, and setting a pixmap requests another paint. The early return is what
// keeps the two from triggering each other without end.
void BRPlaylistTableCellView::setInBackground(qint64 value) {
    // Only a change draws the icon anew.
    if (value == m_inBackground)
        return;
    m_inBackground = value;
    m_imageView->setPixmap(icon());
}

// False for null too, as a dynamic_cast of a null pointer yields null.
bool BRPlaylistTableCellView::renameable(const CDList* list) {
    return dynamic_cast<const CDPlaylist*>(list) != nullptr;
}

// A smart list's stored name goes through ls() before it is shown; other names appear exactly as
// stored.
QString BRPlaylistTableCellView::playlistName(const CDList* list) {
    if (!list)
        return {};
    return dynamic_cast<const CDSmartPlaylist*>(list) ? ls(list->name()) : list->name();
}

// Emptiness is the only test and nothing is trimmed. The error pointer may be null and is written
// only on failure.
bool BRPlaylistTableCellView::validatePlaylistName(const QString& name, Error* error) {
    if (!name.isEmpty())
        return true;
    if (error)
        *error = Error(QStringLiteral("BrimletErrorDomain"), 0, QStringLiteral("List name needed."),
                       QStringLiteral("Please make sure you give the list a proper name."));
    return false;
}

bool BRPlaylistTableCellView::setPlaylistName(const QString& name, Error* error) {
    // The error goes nowhere further: an empty name is refused silently.
    if (!m_list || !validatePlaylistName(name, error))
        return false;
    // The label is filled from the list again rather than from the argument, so it shows what
    // playlistName makes of the stored name. The true result tells the table that the name was
    // taken.
    m_list->setName(name);
    m_textField->setText(playlistName());
    return true;
}

// A smart list of type "starred" in a background window gives "SmartPlaylistFavoritesD". An absent
// or unknown type falls back to the generic icon, and a null or other kind of list gives an empty
// name, for which iconImage returns a null pixmap.
QString BRPlaylistTableCellView::iconName(const CDList* list, bool inBackground) {
    QString name;
    if (const auto* smart = dynamic_cast<const CDSmartPlaylist*>(list)) {
        static const QHash<QString, QString> byType{
            {QStringLiteral("unplayed"), QStringLiteral("SmartPlaylistUnplayed")},
            {QStringLiteral("starred"), QStringLiteral("SmartPlaylistFavorites")},
            {QStringLiteral("downloaded"), QStringLiteral("SmartPlaylistDownloaded")},
            {QStringLiteral("partially_played"), QStringLiteral("SmartPlaylistPartials")},
            {QStringLiteral("recent"), QStringLiteral("SmartPlaylistNew")},
            {QStringLiteral("recently_played"), QStringLiteral("SmartPlaylistRecents")},
        };
        name = byType.value(smart->smartPredicate().value(QStringLiteral("type")).toString(),
                            QStringLiteral("SmartPlaylistGeneric"));
    } else if (dynamic_cast<const CDPlaylist*>(list)) {
        name = QStringLiteral("PlaylistGeneric");
    } else {
        return {};
    }
    return inBackground ? name + QLatin1Char('D') : name;
}

// An image in the resources wins; the icon is drawn only when none exists under that name.
QPixmap BRPlaylistTableCellView::iconImage(const QString& name) {
    if (name.isEmpty())
        return {};
    const QString resource = QStringLiteral(":/images/%1.png").arg(name);
    if (QFile::exists(resource))
        return QPixmap(resource);
    // The suffix is cut so that "SmartPlaylistNewD" finds the glyph of "SmartPlaylistNew". This
    // relies on no base name ending in a capital D, which a new icon name has to respect.
    const bool dimmed = name.endsWith(QLatin1Char('D'));
    const QString base = dimmed ? name.chopped(1) : name;
    const bool smart = base.startsWith(QLatin1String("Smart"));
    // 32 by 32 pixels at a ratio of 2, so all drawing below uses 16 by 16 coordinates and stays
    // sharp on dense screens.
    QPixmap image(kIconSize * 2, kIconSize * 2);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = smart ? QColor(98, 126, 178) : QColor(120, 132, 150);
    // Grey replaces both colours, so in the background smart and plain lists differ only by glyph.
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

// Anchors the badge to the right and gives the name the rest. At width 240 with a badge 20 wide,
// the badge starts at 240 - 20 - 10 = 210 and the name gets 210 - 32 - 10 = 168; with the badge
// hidden it gets 230 - 32 - 10 = 188.
void BRPlaylistTableCellView::layoutSubviews() {
    const int width = this->width();
    // The badge must take the size of its text first, as its left edge is computed from its width.
    m_unplayedCountTextField->adjustSize();
    QRect count = m_unplayedCountTextField->geometry();
    count.moveLeft(width - count.width() - kMargin);
    m_unplayedCountTextField->setGeometry(count);
    const int rightLimit = countFieldHidden() ? width - kMargin : count.left();
    QRect name = m_textField->geometry();
    // In a very narrow row the difference turns negative, so the width stops at 0.
    name.setWidth(std::max(0, rightLimit - name.x() - kMargin));
    m_textField->setGeometry(name);
}

void BRPlaylistTableCellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void BRPlaylistTableCellView::paintEvent(QPaintEvent* event) {
    // The window's state is read at each paint, with 1 for background and 2 for foreground.
    setInBackground(HVWindowIsInBackground(this) ? 1 : 2);
    QWidget::paintEvent(event);
}

// Painted by hand with fixed colours, so the picture does not depend on how the row looks in the
// table.
QPixmap BRPlaylistTableCellView::draggingImage() {
    const qreal scale = devicePixelRatioF();
    // Sized in device pixels: at a scale of 2 a row 240 wide gives 480 pixels, still addressed as
    // 240.
    QPixmap image(size() * scale);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QRect bounds = rect();
    painter.fillRect(bounds.adjusted(1, 1, -1, -1), QColor::fromRgbF(1, 1, 1, 0.8f));
    if (const QPixmap picture = m_imageView->pixmap(); !picture.isNull())
        painter.drawPixmap(m_imageView->geometry(), picture);
    // drawText does not shorten text itself, so the string is elided to the field's width, less 2
    // on each side, before it is drawn.
    auto drawText = [&painter](const QLabel* field, const QColor& color) {
        painter.setFont(field->font());
        painter.setPen(color);
        const QRect area = field->geometry().adjusted(2, 0, -2, 0);
        painter.drawText(area, int(field->alignment()) | Qt::TextSingleLine,
                         field->fontMetrics().elidedText(field->text(), Qt::ElideRight, area.width()));
    };
    drawText(m_textField, Qt::black);
    if (!countFieldHidden()) {
        painter.setFont(m_unplayedCountTextField->font());
        painter.setPen(QColor::fromRgbF(0.01f, 0.01f, 0.01f, 0.6f));
        painter.drawText(m_unplayedCountTextField->geometry(), Qt::AlignCenter,
                         m_unplayedCountTextField->text());
    }
    painter.setPen(QColor::fromRgbF(0.1f, 0.1f, 0.1f, 0.4f));
    painter.setBrush(Qt::NoBrush);
    // The half unit inset puts the centre of the one unit line inside the picture; on the edge
    // itself half of it would be cut off.
    painter.drawRect(QRectF(bounds).adjusted(0.5, 0.5, -0.5, -0.5));
    return image;
}
