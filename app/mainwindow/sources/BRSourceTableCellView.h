#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QWidget>

class BRSourcesPrimaryTextFieldCell;
class ManagedObject;
class QLabel;

// What a row of the subscriptions and lists tables has in common: a picture at the left, the name
// field the table edits in place, mouse events going through to the table, and a light card as
// the row's picture while it is dragged.
class BRSourceTableCellView : public QWidget {
    Q_OBJECT
public:
    BRSourceTableCellView(const QString& name, int rowHeight, QWidget* parent = nullptr);

    QLabel* imageView() const { return m_imageView; }
    BRSourcesPrimaryTextFieldCell* textField() const { return m_textField; }

    // The stored object the row shows.
    virtual ManagedObject* representedObject() const = 0;
    // The name edited in place; only a renameable row starts editing.
    virtual bool isRenameable() const { return representedObject() != nullptr; }
    virtual QString editableName() const = 0;
    // Stores an edited name; false, with nothing stored, for a name that is refused.
    virtual bool takeEditedName(const QString& name) = 0;

    // The row's picture while it is dragged.
    virtual QPixmap draggingImage() = 0;

protected:
    // A text of the dragged row's picture: a field's text in a colour, cut with an ellipsis 2
    // points inside the field's edges unless it is drawn whole.
    struct DraggedText {
        const QLabel* field;
        QColor color;
        bool elided = true;
    };
    // The card: the cell's bounds less a point filled with translucent white, the image view's
    // picture, the texts, and a one-point grey frame.
    QPixmap draggingCard(const QList<DraggedText>& texts) const;

private:
    QLabel* m_imageView;
    BRSourcesPrimaryTextFieldCell* m_textField;
};
