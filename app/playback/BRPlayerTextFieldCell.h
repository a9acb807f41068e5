#pragma once

#include <QLabel>

// The player windows' texts: white with a dark shadow below in full-screen mode, dark grey with
// a light shadow under it otherwise; drawn inset by 2 points left and right.
class BRPlayerTextFieldCell : public QLabel {
    Q_OBJECT
public:
    explicit BRPlayerTextFieldCell(QWidget* parent = nullptr);

    // The colour the last drawing used.
    QColor textColour() const { return m_textColour; }

    static QColor shadowColour(bool fullscreen);
    static QPointF shadowOffset(bool fullscreen);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool isFullscreen() const;

    QColor m_textColour;
};
