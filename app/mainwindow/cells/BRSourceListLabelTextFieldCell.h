#pragma once

#include <QLabel>

// A source-list heading: text with a light engraved line one point below it.
class BRSourceListLabelTextFieldCell : public QLabel {
    Q_OBJECT
public:
    explicit BRSourceListLabelTextFieldCell(QWidget* parent = nullptr);
    explicit BRSourceListLabelTextFieldCell(const QString& text, QWidget* parent = nullptr);

    static QColor shadowColor() { return {238, 240, 244}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};
