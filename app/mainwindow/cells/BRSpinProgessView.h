#pragma once

#include <QColor>
#include <QWidget>

// The small circle that shows a fraction done as a pie growing clockwise from twelve o'clock, or
// a clock hand (stepped by whoever shows it) when indeterminate. Used by the activity rows and
// the episode rows.
class BRSpinProgessView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress WRITE setProgress)
public:
    explicit BRSpinProgessView(QWidget* parent = nullptr);

    QColor strokeColor() const { return m_strokeColor; }
    void setStrokeColor(const QColor& color) { m_strokeColor = color; }
    QColor fillColor() const { return m_fillColor; }
    void setFillColor(const QColor& color) { m_fillColor = color; }
    bool isIndeterminate() const { return m_indeterminate; }
    void setIndeterminate(bool indeterminate) { m_indeterminate = indeterminate; }
    quint64 animationIndex() const { return m_animationIndex; }
    void setAnimationIndex(quint64 index) { m_animationIndex = index; }

    double progress() const { return m_progress; }
    // Redraws only when the value differs (a NaN on either side counts as a difference).
    void setProgress(double progress);

    QSize sizeHint() const override { return {16, 16}; }

    // A rounded rectangle path in the painter's current state, stroked or filled.
    static void drawRoundedRectangle(QPainter& painter, const QRectF& rect, float radius, bool stroke);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_strokeColor = Qt::black;
    QColor m_fillColor = Qt::transparent;
    bool m_indeterminate = false;
    quint64 m_animationIndex = 0;
    double m_progress = 0.0;
};
