#pragma once

#include "BRSourceTableCellView.h"
#include "Error.h"

class BRPlaylistsNumberTextFieldCell;
class CDList;

// One list in the lists pane: its icon, its name (a smart list's translated) and its episode
// count at the right end, hidden at 0. Only a manual list's name is edited in place; an empty
// name is refused without an alert. Mouse events go through to the table.
class BRPlaylistTableCellView : public BRSourceTableCellView {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 26;

    explicit BRPlaylistTableCellView(QWidget* parent = nullptr);

    CDList* objectValue() const { return m_list; }
    void setObjectValue(CDList* list);
    // Reads the list's name and the count again; the count is passed by the table, which keeps
    // the counts of all rows (-1: not known yet, shown as none).
    void refresh(qint64 count);

    ManagedObject* representedObject() const override;
    bool isRenameable() const override { return renameable(); }
    QString editableName() const override { return playlistName(); }
    bool takeEditedName(const QString& name) override { return setPlaylistName(name); }

    BRPlaylistsNumberTextFieldCell* unplayedCountTextField() const { return m_unplayedCountTextField; }

    // 0 before the first drawing, then 1 in a window in the background and 2 in an active one.
    qint64 inBackground() const { return m_inBackground; }
    void setInBackground(qint64 value);

    bool renameable() const { return renameable(m_list); }
    bool countFieldHidden() const { return m_count <= 0; }
    QString playlistName() const { return playlistName(m_list); }
    // Stores a valid name into the list; answers false (and the error) for an empty one.
    bool setPlaylistName(const QString& name, Error* error = nullptr);

    // The rules behind the cell's values, for any list.
    static bool renameable(const CDList* list);
    static QString playlistName(const CDList* list);
    static bool validatePlaylistName(const QString& name, Error* error = nullptr);
    // The icon's image name by the smart list's type ("...D" in the background); empty for
    // anything but a list.
    static QString iconName(const CDList* list, bool inBackground);
    // The icon itself: the image resource of that name, else a drawn stand-in.
    static QPixmap iconImage(const QString& name);
    QPixmap icon() const { return iconImage(iconName(m_list, m_inBackground == 1)); }

    // Lays the row out from the right: the count 10 points inside the right edge, the name up to
    // 10 points before it (or before where the count would end when it is hidden).
    void layoutSubviews();
    // The row's picture while it is dragged: a light card, the icon, the name in black, a faint
    // count and a thin grey frame.
    QPixmap draggingImage() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CDList* m_list = nullptr;
    qint64 m_count = -1;
    qint64 m_inBackground = 0;
    BRPlaylistsNumberTextFieldCell* m_unplayedCountTextField;
};
