#pragma once

#include <QLabel>
#include <QPushButton>

// The navigation header's title: bold, with a white shadow one point below it.
class BRNavigationTitleCell : public QLabel {
    Q_OBJECT
public:
    explicit BRNavigationTitleCell(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A navigation header's button: the "NavHeaderButton" face ("NavHeaderButtonH" while pressed)
// stretched between caps of 4 points, half transparent while disabled; the title in grey, bold 11,
// with a white shadow, centred.
class BRNavigationHeaderButtonCell : public QPushButton {
    Q_OBJECT
public:
    explicit BRNavigationHeaderButtonCell(const QString& title, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The face's and the title's opacity.
    static double opacity(bool enabled) { return enabled ? 1.0 : 0.5; }
    static QString bezelImageName(bool highlighted) {
        return highlighted ? QStringLiteral("NavHeaderButtonH") : QStringLiteral("NavHeaderButton");
    }

protected:
    void paintEvent(QPaintEvent* event) override;
};
