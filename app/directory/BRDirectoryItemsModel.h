#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>
#include <QVariantMap>

class BRDirectoryArtwork;

// The entries a directory page shows, in order, with their artwork as it arrives. Rows can be
// dragged out as directory items (the first selected row only).
class BRDirectoryItemsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { EntryRole = Qt::UserRole + 1, SubtitleRole, ArtworkRole, VideoBadgeHiddenRole };
    static constexpr int kArtworkSize = 56;

    // Ranked: titles show the entry's "index" ("3. Title"). The pictures come from `artwork` (none:
    // the placeholder).
    BRDirectoryItemsModel(bool ranked, BRDirectoryArtwork* artwork, QObject* parent = nullptr);
    ~BRDirectoryItemsModel() override;

    QList<QVariantMap> entries() const { return m_entries; }
    QVariantMap entryAt(int row) const { return m_entries.value(row); }
    void setEntries(const QList<QVariantMap>& entries);
    void addEntries(const QList<QVariantMap>& entries);
    void removeAll() { setEntries({}); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

    // Whether the video badge is hidden: fewer video feeds than other feeds.
    static bool videoIndicatorHidden(const QVariantMap& entry);

private:
    void cancelArtwork();

    bool m_ranked;
    BRDirectoryArtwork* m_artwork;
    QList<QVariantMap> m_entries;
    mutable QHash<QString, QImage> m_images;
    mutable QSet<QString> m_requested;
};

// Draws a directory row: artwork, title, subtitle and the video badge.
class BRDirectoryItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The row without its background, in the given text colours.
    static void paintContents(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                              const QColor& titleColor, const QColor& subtitleColor);
};

// A list of directory rows. A drag takes the first selected row, pictured as the row over a
// light background inside a faint frame, with a black title and a dark subtitle.
class BRDirectoryTableView : public QListView {
    Q_OBJECT
public:
    explicit BRDirectoryTableView(QWidget* parent = nullptr);
    QImage draggingImage(const QModelIndex& index) const;

protected:
    void startDrag(Qt::DropActions supportedActions) override;
};
