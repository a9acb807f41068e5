#pragma once

#include <QLabel>

#include <optional>

// A label whose text carries an engraved shadow one point below it: white text gets a dark
// shadow, other coloured text a light one, black text none.
class BRShadowTextFieldCell : public QLabel {
    Q_OBJECT
public:
    explicit BRShadowTextFieldCell(QWidget* parent = nullptr);
    explicit BRShadowTextFieldCell(const QString& text, QWidget* parent = nullptr);

    static std::optional<QColor> shadowColorFor(const QColor& textColor);

protected:
    void paintEvent(QPaintEvent* event) override;
};
