#pragma once

#include <QStyledItemDelegate>

// A row of the directory's source list: on the selected row the "DSSelection" band
// ("DSSelectionH" while the window is in the background), the source's icon (its "H" variant on
// the selected row) and its title, white with a dark shadow when selected, else black.
class BRDirectorySourcesCellView : public QStyledItemDelegate {
    Q_OBJECT
public:
    // The item data role that holds the source's image name.
    static constexpr int ImageIdentifierRole = Qt::UserRole + 1;

    using QStyledItemDelegate::QStyledItemDelegate;

    static QString imageName(const QString& imageIdentifier, bool selected) {
        return selected ? imageIdentifier + QLatin1Char('H') : imageIdentifier;
    }
    static QString selectionImageName(bool inBackground) {
        return inBackground ? QStringLiteral("DSSelectionH") : QStringLiteral("DSSelection");
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
