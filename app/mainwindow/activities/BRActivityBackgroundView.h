#pragma once

#include <QWidget>

// The activity pane's background: the source list's pattern, the line under the heading and the
// divider at the right edge.
class BRActivityBackgroundView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeadingHeight = 30;

    explicit BRActivityBackgroundView(QWidget* parent = nullptr);

    static QColor headingLineColor(bool inBackground);

protected:
    void paintEvent(QPaintEvent* event) override;
};
