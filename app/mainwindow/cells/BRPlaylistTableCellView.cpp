/*
 * Shows one list as an icon, a name and a count badge. setObjectValue and refresh take the name
 * and icon from the list and store the count, then layoutSubviews fits the name into the space the
 * badge leaves. Painting finds out whether the window is in the background and hands the answer to
 * setInBackground, which changes the icon when it differs. The static functions hold the rules for
 * names and icons, and the members apply them to the current list.
 */
#include "BRPlaylistTableCellView.h"

#include "BRPlaylistImageValueTransformer.h"
#include "BRPlaylistsNumberTextFieldCell.h"
#include "BRSourcesPrimaryTextFieldCell.h"
#include "CDPlaylist.h"
#include "CDSmartPlaylist.h"
#include "HVWindow.h"
#include "Localization.h"

#include <QLabel>

namespace {
constexpr int kIconSize = 16;
constexpr int kMargin = 10;
} // namespace

BRPlaylistTableCellView::BRPlaylistTableCellView(QWidget* parent)
    : BRSourceTableCellView(QStringLiteral("BRPlaylistTableCellView"), kRowHeight, parent),
      m_unplayedCountTextField(new BRPlaylistsNumberTextFieldCell(this)) {
    imageView()->setGeometry(8, (kRowHeight - kIconSize) / 2, kIconSize, kIconSize);
    // Centred in the 26-point row, the 18-point name starts at y = 4. The width is provisional, as
    // layoutSubviews sets it from the row's real width.
    textField()->setGeometry(32, (kRowHeight - 18) / 2, 180, 18);
    QFont badgeFont = m_unplayedCountTextField->font();
    badgeFont.setBold(true);
    badgeFont.setPointSizeF(badgeFont.pointSizeF() * 0.85);
    m_unplayedCountTextField->setFont(badgeFont);
    m_unplayedCountTextField->setObjectName(QStringLiteral("unplayedCountTextField"));
    m_unplayedCountTextField->setGeometry(200, (kRowHeight - 16) / 2, 20, 16);
    m_unplayedCountTextField->hide();
}

ManagedObject* BRPlaylistTableCellView::representedObject() const {
    return m_list;
}

void BRPlaylistTableCellView::setObjectValue(CDList* list) {
    // A count belongs to its list: another list starts as unknown, so the old number can't appear
    // beside the new name, while setting the same list again keeps its count.
    if (list != m_list)
        m_count = -1;
    m_list = list;
    refresh(m_count);
}

void BRPlaylistTableCellView::refresh(qint64 count) {
    // Stored first, because countFieldHidden and layoutSubviews below both read it.
    m_count = count;
    textField()->setText(playlistName());
    imageView()->setPixmap(icon());
    m_unplayedCountTextField->setText(count > 0 ? QString::number(count) : QString());
    m_unplayedCountTextField->setVisible(!countFieldHidden());
    layoutSubviews();
}

void BRPlaylistTableCellView::setInBackground(qint64 value) {
    // Only a change draws the icon anew.
    if (value == m_inBackground)
        return;
    // Set before icon() runs, since icon() reads it to choose the image name.
    m_inBackground = value;
    imageView()->setPixmap(icon());
}

bool BRPlaylistTableCellView::renameable(const CDList* list) {
    return dynamic_cast<const CDPlaylist*>(list) != nullptr;
}

QString BRPlaylistTableCellView::playlistName(const CDList* list) {
    if (!list)
        return {};
    return dynamic_cast<const CDSmartPlaylist*>(list) ? ls(list->name()) : list->name();
}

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
    m_list->setName(name);
    textField()->setText(playlistName());
    return true;
}

QString BRPlaylistTableCellView::iconName(const CDList* list, bool inBackground) {
    const QString name = BRPlaylistImageValueTransformer::imageName(list);
    // An empty name stays empty, so that no image called just "D" is looked up.
    return inBackground && !name.isEmpty() ? name + QLatin1Char('D') : name;
}

QPixmap BRPlaylistTableCellView::iconImage(const QString& name) {
    return BRPlaylistImageValueTransformer::image(name);
}

void BRPlaylistTableCellView::layoutSubviews() {
    const int width = this->width();
    // The badge is resized first, because its left edge depends on its width. In a row 230 wide, a
    // 20-point badge moves to 200 and the name, starting at 32, gets 200 - 32 - 10 = 158 points;
    // with the badge hidden the limit is 220 and the name gets 178.
    m_unplayedCountTextField->adjustSize();
    QRect count = m_unplayedCountTextField->geometry();
    count.moveLeft(width - count.width() - kMargin);
    m_unplayedCountTextField->setGeometry(count);
    const int rightLimit = countFieldHidden() ? width - kMargin : count.left();
    QRect name = textField()->geometry();
    name.setWidth(std::max(0, rightLimit - name.x() - kMargin));
    textField()->setGeometry(name);
}

void BRPlaylistTableCellView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSubviews();
}

void BRPlaylistTableCellView::paintEvent(QPaintEvent* event) {
    // Replacing the icon here can schedule another paint, but that one finds the value unchanged
    // and leaves the icon alone, so the painting doesn't go on forever.
    setInBackground(HVWindowIsInBackground(this) ? 1 : 2);
    QWidget::paintEvent(event);
}

QPixmap BRPlaylistTableCellView::draggingImage() {
    QList<DraggedText> texts{{textField(), Qt::black}};
    if (!countFieldHidden())
        texts.append({m_unplayedCountTextField, QColor::fromRgbF(0.01f, 0.01f, 0.01f, 0.6f), false});
    return draggingCard(texts);
}
