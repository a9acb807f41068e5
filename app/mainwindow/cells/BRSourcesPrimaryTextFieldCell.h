#pragma once

#include <QLabel>

#include <optional>

class QLineEdit;

// The name of a feed or list in a source list: text only, 2 points in from each side, with an
// engraved shadow unless the text is black.
class BRSourcesPrimaryTextFieldCell : public QLabel {
    Q_OBJECT
public:
    explicit BRSourcesPrimaryTextFieldCell(QWidget* parent = nullptr);

    // Black text has no shadow, white text (a selected row) a dark one, any other a light one.
    static std::optional<QColor> shadowColorForTextColor(const QColor& textColor);
    // A name being edited is always black.
    static void setUpFieldEditorAttributes(QLineEdit* fieldEditor);

protected:
    void paintEvent(QPaintEvent* event) override;
};
