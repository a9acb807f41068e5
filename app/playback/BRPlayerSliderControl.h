#pragma once

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QVariantMap>
#include <QWidget>

class BRPropertyObserver;

// The player's bar control: the position bar with its loaded stretch and a draggable knob, the
// same bar without a knob as a display, and the vertical volume bar. It draws itself, tracks the
// mouse itself, and writes a dragged value back to the object its "positionValue" is bound to,
// continuously while dragging or once on release.
//
// Geometry is given as the player has always described it: in points with y growing upwards
// from the bottom edge; drawing and mouse points are turned into that frame.
class BRPlayerSliderControl : public QWidget {
    Q_OBJECT
public:
    enum Style { Horizontal = 0, Vertical = 1 };
    static const QString kContinuouslyUpdatesValueOption; // "NSContinuouslyUpdatesValueBindingOption"

    explicit BRPlayerSliderControl(QWidget* parent = nullptr);
    ~BRPlayerSliderControl() override;

    bool isEditable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }
    // Mouse input is honoured (the knob is dimmed without). Kept apart from the widget's own
    // enabled state, which would also swallow the mouse events that end a drag.
    bool isControlEnabled() const { return m_enabled; }
    void setControlEnabled(bool enabled);
    double positionValue() const { return m_positionValue; }
    void setPositionValue(double value);
    double loadValue() const { return m_loadValue; }
    void setLoadValue(double value);
    int style() const { return m_style; }
    void setStyle(int style) { m_style = style; }
    bool hudStyle() const { return m_hudStyle; }
    void setHudStyle(bool hud);
    // The value under the mouse during a drag; -1 outside one.
    double draggedPosition() const { return m_draggedPosition; }
    // draggedPosition while dragging, else positionValue.
    double shownValue() const { return m_draggedPosition >= 0 ? m_draggedPosition : m_positionValue; }

    // Bindings of "positionValue", "loadValue" and "enabled" to a property of an object: the
    // control follows the property, and a committed drag writes "positionValue" back to it.
    void bind(const QString& binding, QObject* observable, const QString& keyPath,
              const QVariantMap& options = {});
    void unbind(const QString& binding);
    bool isBound(const QString& binding) const { return m_bindings.contains(binding); }

    // Geometry, from the current size and properties.
    double barXOffset() const;
    double barWidth() const;
    QRectF rectOfBar() const;
    QRectF rectOfLoadTrack() const;
    QRectF rectOfPositionTrack() const;
    QRectF rectOfKnob() const;
    // The value at a point of the bar's frame (y upwards), 0 to 1; 0 when there is no bar.
    double valueAtPoint(const QPointF& point) const;
    // "PP<name>" with "Hud" in the dark style.
    QImage imageWithName(const QString& name) const;

    // A widget point in the bar's frame (y upwards) and back.
    QPointF barPoint(const QPointF& widgetPoint) const;
    QRectF widgetRect(const QRectF& barRect) const;

Q_SIGNALS:
    void positionValueChanged(double value);
    void draggedPositionChanged(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Binding {
        QPointer<QObject> observable;
        QString keyPath;
        QVariantMap options;
        BRPropertyObserver* observer = nullptr;
    };
    void setDraggedPosition(double value);
    void applyBoundValue(const QString& binding, const QVariant& value);
    QVariant valueForBinding(const QString& binding) const;
    void notifyObserversForBinding(const QString& binding);
    void handleDrag(const QPointF& widgetPoint);
    void handleRelease();
    QRectF trackRect(double fraction) const;
    QRectF raisedToImageLength(QRectF rect, const QImage& image) const;

    bool m_editable = false;
    bool m_enabled = true;
    double m_positionValue = 0;
    double m_loadValue = 0;
    int m_style = Horizontal;
    bool m_hudStyle = false;
    double m_draggedPosition = -1;
    bool m_tracking = false;
    QHash<QString, Binding> m_bindings;
};
