/*
 * Holds the entries of a directory page as a list model, draws them as rows and lets a row be
 * dragged out. The model hands text, badge state and pictures to the delegate through roles; a
 * picture not at hand is requested when the delegate first asks for it, and the row is repainted
 * once it arrives. Replacing the entries cancels the requests still open. For a drag, the view
 * takes the data from the model and renders the picture with the delegate's own content drawing in
 * other colours.
 */
#include "BRDirectoryItemsModel.h"

#include "BRDirectoryArtwork.h"
#include "BRDirectoryImages.h"
#include "BRDirectoryItem.h"
#include "BRDirectoryValueTransformers.h"
#include "DirectorySettings.h"
#include "HVWindow.h"

#include <QCursor>
#include <QDrag>
#include <QMimeData>
#include <QPainter>
#include <QPointer>

// The artwork is a plain pointer that the model does not own. The destructor still calls it, so it
// has to outlive the model.
BRDirectoryItemsModel::BRDirectoryItemsModel(bool ranked, BRDirectoryArtwork* artwork, QObject* parent)
    : QAbstractListModel(parent), m_ranked(ranked), m_artwork(artwork) {}

BRDirectoryItemsModel::~BRDirectoryItemsModel() {
    cancelArtwork();
}

// Drops this model's open requests and forgets which addresses were asked for, so they can be
// requested again. Pictures already in m_images stay and serve later entries with the same
// address.
void BRDirectoryItemsModel::cancelArtwork() {
    if (m_artwork)
        m_artwork->cancelImageCacheOperationsWithSender(this);
    m_requested.clear();
}

void BRDirectoryItemsModel::setEntries(const QList<QVariantMap>& entries) {
    beginResetModel();
    cancelArtwork();
    m_entries = entries;
    endResetModel();
}

// beginInsertRows() needs the first and last new row, counted before the list grows: with 100 rows
// and 50 added they are 100 and 149. An empty list would put the last row before the first, hence
// the early return.
void BRDirectoryItemsModel::addEntries(const QList<QVariantMap>& entries) {
    if (entries.isEmpty())
        return;
    beginInsertRows({}, int(m_entries.size()), int(m_entries.size() + entries.size() - 1));
    m_entries += entries;
    endInsertRows();
}

int BRDirectoryItemsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_entries.size());
}

// A tie keeps the badge: one video feed and two others give 1 < 2, hidden, while one of each gives
// 1 < 1, shown. A feed without a true "video" value counts as other.
bool BRDirectoryItemsModel::videoIndicatorHidden(const QVariantMap& entry) {
    int video = 0;
    int other = 0;
    for (const QVariant& feed : entry.value(QStringLiteral("feeds")).toList()) {
        if (feed.toMap().value(QStringLiteral("video")).toBool())
            ++video;
        else
            ++other;
    }
    return video < other;
}

QVariant BRDirectoryItemsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const QVariantMap& entry = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return m_ranked ? BRDirectoryTitleValueTransformer::titleOfEntry(entry)
                        : entry.value(QStringLiteral("title")).toString();
    case SubtitleRole:
        return BRDirectorySubtitleValueTransformer::subtitleOfEntry(entry);
    case EntryRole:
        return entry;
    case VideoBadgeHiddenRole:
        // The badge belongs to the directory's ranked lists only.
        return !m_ranked || videoIndicatorHidden(entry);
    case ArtworkRole: {
        const QVariant imageURL = entry.value(QStringLiteral("image_url"));
        const Url url(imageURL.isNull() ? QString() : imageURL.toString());
        // Artwork addresses from answers are fetched only over http and https.
        if (!DirectorySettings::isFetchable(url))
            return {};
        if (m_images.contains(url.string()))
            return m_images.value(url.string());
        BRDirectoryArtwork* artwork = m_artwork;
        if (!artwork)
            return {};
        const QImage local = artwork->localImageForImageURL(url, kArtworkSize, false);
        if (!local.isNull()) {
            m_images.insert(url.string(), local);
            return local;
        }
        // The address is noted before the request goes out, so repaints meanwhile add no second
        // one. It stays noted when the answer is a null image: the row then keeps its placeholder
        // until cancelArtwork() clears the set.
        if (!m_requested.contains(url.string())) {
            m_requested.insert(url.string());
            // The answer may come after the model is gone, so the block holds a guarded pointer.
            // This method is const, while emitting dataChanged needs a non-const model, hence the
            // cast below.
            QPointer<const BRDirectoryItemsModel> self(this);
            artwork->addImageRequest(url, kArtworkSize, false, this, [self, url](const QImage& image) {
                if (!self || image.isNull())
                    return;
                auto* model = const_cast<BRDirectoryItemsModel*>(self.data());
                model->m_images.insert(url.string(), image);
                // Several rows can share one address, so the loop does not stop at the first
                // match.
                for (int row = 0; row < model->m_entries.size(); ++row)
                    if (model->m_entries.at(row).value(QStringLiteral("image_url")).toString() ==
                        url.string())
                        Q_EMIT model->dataChanged(model->index(row), model->index(row), {ArtworkRole});
            });
        }
        return {};
    }
    default:
        return {};
    }
}

Qt::ItemFlags BRDirectoryItemsModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    if (index.isValid())
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList BRDirectoryItemsModel::mimeTypes() const {
    return {BRDirectoryItem::kPasteboardType};
}

// Indexes need not come in row order, so the lowest row is searched for: 7, 3, 5 gives 3. The
// caller owns the returned object.
QMimeData* BRDirectoryItemsModel::mimeData(const QModelIndexList& indexes) const {
    // Only the first selected row travels.
    if (indexes.isEmpty())
        return nullptr;
    int first = indexes.first().row();
    for (const QModelIndex& index : indexes)
        first = std::min(first, index.row());
    auto* data = new QMimeData;
    data->setData(BRDirectoryItem::kPasteboardType, BRDirectoryItem(entryAt(first)).pasteboardPropertyList());
    return data;
}

void BRDirectoryItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    const bool selected = option.state & QStyle::State_Selected;
    painter->fillRect(option.rect, selected
                                       ? option.palette.highlight()
                                       : (index.row() % 2 ? QColor(0xf4, 0xf5, 0xf7) : QColor(Qt::white)));
    // The subtitle: grey, or on a selected row light in a focused list and dark otherwise.
    const bool focused = HVViewHasFocus(option.widget);
    paintContents(painter, option, index,
                  selected ? option.palette.highlightedText().color() : QColor(Qt::black),
                  !selected ? QColor(110, 112, 116)
                  : focused ? QColor(255, 255, 255, 178)
                            : QColor(0, 0, 0, 128));
}

// Static and without a background so that draggingImage() can use it with its own colours; the
// selected state in the option picks only the badge picture. Font and pen change here, so
// restore() has to be reached before returning.
void BRDirectoryItemDelegate::paintContents(QPainter* painter, const QStyleOptionViewItem& option,
                                            const QModelIndex& index, const QColor& titleColor,
                                            const QColor& subtitleColor) {
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    const QRect r = option.rect;
    const int size = BRDirectoryItemsModel::kArtworkSize;
    const QRect imageRect(r.left() + 4, r.top() + (r.height() - size) / 2, size, size);
    const QImage image = index.data(BRDirectoryItemsModel::ArtworkRole).value<QImage>();
    if (!image.isNull())
        painter->drawImage(imageRect, image);
    else
        painter->drawPixmap(imageRect, QPixmap(QStringLiteral(":/images/PodcastNoArtwork56.png")));
    const int textLeft = imageRect.right() + 10;
    const bool badge = !index.data(BRDirectoryItemsModel::VideoBadgeHiddenRole).toBool();
    const QImage badgeImage = BRDirectoryImages::image(selected ? QStringLiteral("EpisodesVideoH")
                                                                : QStringLiteral("EpisodesVideo"));
    // The text gives up the badge's width plus a gap of 8. In a row from 0 to 299 the text starts
    // at 69; a badge 20 wide leaves it 299 - 69 - 8 - 28 = 194, so it ends at 263, 8 short of the
    // badge at 271.
    const int badgeWidth = badge ? int(badgeImage.deviceIndependentSize().width()) + 8 : 0;
    QRect textRect(textLeft, r.top() + 8, r.right() - textLeft - 8 - badgeWidth, r.height() - 16);
    QFont titleFont = option.font;
    titleFont.setBold(true);
    painter->setFont(titleFont);
    painter->setPen(titleColor);
    const QFontMetrics titleMetrics(titleFont);
    painter->drawText(
        QRect(textRect.left(), textRect.top(), textRect.width(), titleMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width()));
    painter->setFont(option.font);
    painter->setPen(subtitleColor);
    const QRect subtitleRect(textRect.left(), textRect.top() + titleMetrics.height() + 2, textRect.width(),
                             textRect.height() - titleMetrics.height() - 2);
    const QFontMetrics metrics(option.font);
    // The text wraps, but elidedText() measures a single line, so it is cut at twice the width,
    // roughly two lines. simplified() turns line breaks into spaces first; they would start lines
    // the measure does not foresee.
    painter->drawText(
        subtitleRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
        metrics.elidedText(index.data(BRDirectoryItemsModel::SubtitleRole).toString().simplified(),
                           Qt::ElideRight, subtitleRect.width() * 2));
    if (badge) {
        const QSizeF size = badgeImage.deviceIndependentSize();
        painter->drawImage(
            QRectF(QPointF(r.right() - size.width() - 8, r.top() + (r.height() - size.height()) / 2), size),
            badgeImage);
    }
    painter->restore();
}

QSize BRDirectoryItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // Rows span the list's width; only their height is their own.
    return QSize(200, 65);
}

BRDirectoryTableView::BRDirectoryTableView(QWidget* parent) : QListView(parent) {
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setDefaultDropAction(Qt::CopyAction);
}

// The image is sized in device pixels and drawn in logical ones: a 300 by 65 row at a ratio of 2
// gives 600 by 130 pixels. The transparent fill is needed because a new QImage holds undefined
// pixels.
QImage BRDirectoryTableView::draggingImage(const QModelIndex& index) const {
    const QSize size(viewport()->width(), sizeHintForIndex(index).height());
    const qreal scale = devicePixelRatioF();
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QRect bounds(QPoint(0, 0), size);
    // Background, the row's contents with a black title, then a faint frame.
    painter.fillRect(bounds.adjusted(1, 1, -1, -1), QColor::fromRgbF(1, 1, 1, 0.5));
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = bounds;
    option.state &= ~QStyle::State_Selected;
    BRDirectoryItemDelegate::paintContents(&painter, option, index, Qt::black,
                                           QColor::fromRgbF(0.01, 0.01, 0.01, 0.6));
    painter.setPen(QColor::fromRgbF(0.1, 0.1, 0.1, 0.4));
    painter.drawRect(QRectF(bounds).adjusted(0.5, 0.5, -0.5, -0.5));
    return image;
}

// Replaces the base view's drag, which would remove the rows after a move; here the result of
// exec() is ignored and the model stays as it is. An empty selection has to return before
// min_element, whose result could not be dereferenced.
void BRDirectoryTableView::startDrag(Qt::DropActions supportedActions) {
    // Only the first selected row is dragged.
    const QModelIndexList selected = selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    if (selected.isEmpty() || !model())
        return;
    const QModelIndex first =
        *std::min_element(selected.begin(), selected.end(),
                          [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QMimeData* data = model()->mimeData({first});
    if (!data)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    const QImage image = draggingImage(first);
    drag->setPixmap(QPixmap::fromImage(image));
    const QRect rect = visualRect(first);
    // The pointer's place within the row, so the picture starts out exactly over it: pointer at
    // (120, 200) and row at (0, 195) give (120, 5).
    drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - rect.topLeft());
    // Every operation is allowed; the list itself never gives an entry away.
    drag->exec(supportedActions | Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction);
}
