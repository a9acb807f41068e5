/*
 * Draws a bar with a load track, a position track and a knob, and turns left-button drags into a
 * new position. Geometry is worked out with the origin at the bottom left and flipped to widget
 * coordinates for painting; mouse points are flipped the other way. A drag changes a separate
 * dragged position, where -1 stands for none, and the release commits it to the position value and
 * writes that to the bound property. Values arriving from a bound property go through the ordinary
 * setters, which do not write back.
 */
#include "BRPlayerSliderControl.h"

#include "BRPlayerImages.h"
#include "BRPropertyObserver.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

const QString BRPlayerSliderControl::kContinuouslyUpdatesValueOption =
    QStringLiteral("NSContinuouslyUpdatesValueBindingOption");

namespace {

const QString kPositionValue = QStringLiteral("positionValue");
const QString kLoadValue = QStringLiteral("loadValue");
const QString kEnabled = QStringLiteral("enabled");

// Floors in single precision, as the bar always has.
double floorFloat(double value) {
    // A non-finite value gives 0. The cast rounds before the floor: 99.99999999 becomes 100 as a
    // float and stays 100, where the double alone would give 99.
    return std::isfinite(value) ? double(std::floor(float(value))) : 0.0;
}

} // namespace

BRPlayerSliderControl::BRPlayerSliderControl(QWidget* parent) : QWidget(parent) {}

BRPlayerSliderControl::~BRPlayerSliderControl() = default;

void BRPlayerSliderControl::setControlEnabled(bool enabled) {
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    update();
}

void BRPlayerSliderControl::setPositionValue(double value) {
    if (value == m_positionValue) // a NaN on either side differs
        return;
    // The value is stored before the signal goes out, so a slot that reads it back gets the new
    // one.
    m_positionValue = value;
    update();
    Q_EMIT positionValueChanged(value);
}

void BRPlayerSliderControl::setLoadValue(double value) {
    if (value == m_loadValue)
        return;
    m_loadValue = value;
    update();
}

void BRPlayerSliderControl::setHudStyle(bool hud) {
    if (hud == m_hudStyle)
        return;
    m_hudStyle = hud;
    update();
}

void BRPlayerSliderControl::setDraggedPosition(double value) {
    // There is no test for an equal value, so each call repaints and emits, also when -1 ends a
    // drag.
    m_draggedPosition = value;
    update();
    Q_EMIT draggedPositionChanged(value);
}

// Geometry

double BRPlayerSliderControl::barXOffset() const {
    // An editable bar leaves 7 free at each end so that the 15-wide knob can overhang it. A
    // control 214 wide has its bar from 7 to 207.
    return m_editable ? 7 : 0;
}

double BRPlayerSliderControl::barWidth() const {
    return (m_style == Horizontal ? width() : height()) - (m_editable ? 14 : 0);
}

QRectF BRPlayerSliderControl::rectOfBar() const {
    if (m_style == Horizontal)
        return QRectF(barXOffset(), 4, barWidth(), 6);
    return QRectF(5, barXOffset(), 5, barWidth());
}

QRectF BRPlayerSliderControl::trackRect(double fraction) const {
    // For a bar 200 long starting at 7, half gives length 100: the plain track spans 7 to 107 and
    // the dark one 8 to 106. A tiny fraction can make the dark track's size negative (0.007 gives
    // 1 - 2 = -1), which is raised to the image's length before painting.
    const double length = floorFloat(fraction * barWidth());
    if (m_style == Horizontal)
        return QRectF(barXOffset() + (m_hudStyle ? 1 : 0), 6, length - (m_hudStyle ? 2 : 0), 3);
    return QRectF(6, barXOffset() + 2, 3, length - (m_hudStyle ? 4 : 3));
}

QRectF BRPlayerSliderControl::rectOfLoadTrack() const {
    return trackRect(m_loadValue);
}

QRectF BRPlayerSliderControl::rectOfPositionTrack() const {
    return trackRect(shownValue());
}

QRectF BRPlayerSliderControl::rectOfKnob() const {
    // Taking the knob's own 15 off the travel keeps it inside the control for values from 0 to 1.
    // At 214 wide, 0.5 gives 99.5, floored to 99.
    if (m_style == Horizontal)
        return QRectF(floorFloat(shownValue() * (width() - 15)), 0, 15, 15);
    return QRectF(0, floorFloat(shownValue() * (height() - 15)), 15, 15);
}

double BRPlayerSliderControl::valueAtPoint(const QPointF& point) const {
    const double length = barWidth();
    // A control too small to have a bar has no value to offer.
    if (!(length > 0))
        return 0;
    const double along = m_style == Horizontal ? point.x() : point.y();
    // This maps a place on the bar back to a fraction: on a 214-wide editable control, x 57 gives
    // (57 - 7) / 200 = 0.25. Points beyond the ends are clamped, so a drag past the bar holds at 0
    // or 1.
    const double value = (along - barXOffset()) / length;
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

QImage BRPlayerSliderControl::imageWithName(const QString& name) const {
    // Hud has to come last, after the V of an upright piece, as in PPTrackVHud, because the image
    // lookup strips it from the end.
    return BRPlayerImages::image(
        QStringLiteral("PP%1%2").arg(name, m_hudStyle ? QStringLiteral("Hud") : QString()));
}

QPointF BRPlayerSliderControl::barPoint(const QPointF& widgetPoint) const {
    return QPointF(widgetPoint.x(), height() - widgetPoint.y());
}

QRectF BRPlayerSliderControl::widgetRect(const QRectF& barRect) const {
    // A rectangle's y is its lower edge in bar coordinates and its top in the widget, so its
    // height comes off as well: y 4 with height 6 in a 15-high control becomes 5.
    return QRectF(barRect.x(), height() - barRect.y() - barRect.height(), barRect.width(), barRect.height());
}

// Drawing

QRectF BRPlayerSliderControl::raisedToImageLength(QRectF rect, const QImage& image) const {
    // A track shorter than its image is lengthened to it, so its caps are not squashed at small
    // values. The start stays put in bar coordinates.
    if (m_style == Horizontal)
        rect.setWidth(std::max<double>(rect.width(), image.width()));
    else
        rect.setHeight(std::max<double>(rect.height(), image.height()));
    return rect;
}

void BRPlayerSliderControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const bool horizontal = m_style == Horizontal;
    // Painting goes from back to front: bar, load track, position track, knob. The fainter load
    // track therefore shows just where the position track does not cover it.
    const QImage bar = imageWithName(horizontal ? QStringLiteral("Bar") : QStringLiteral("BarV"));
    if (horizontal)
        BRPlayerImages::drawThreePartImage(&painter, bar, 2, widgetRect(rectOfBar()));
    else
        BRPlayerImages::drawNinePartImage(&painter, bar, widgetRect(rectOfBar()), 3, 0, 3, 0, 1.0);

    const QImage track = imageWithName(horizontal ? QStringLiteral("Track") : QStringLiteral("TrackV"));
    auto drawTrack = [&](const QRectF& rect, double opacity) {
        const QRectF target = widgetRect(raisedToImageLength(rect, track));
        if (horizontal)
            BRPlayerImages::drawThreePartImage(&painter, track, 2, target, opacity);
        else
            BRPlayerImages::drawNinePartImage(&painter, track, target, 2, 0, 2, 0, opacity);
    };
    // A NaN fails this comparison too, so an unknown value draws no track.
    if (m_loadValue > 0)
        drawTrack(rectOfLoadTrack(), 0.6);
    if (shownValue() > 0)
        drawTrack(rectOfPositionTrack(), 1.0);

    if (m_editable) {
        // The image helpers restore the painter's state, so this opacity applies to the knob
        // alone.
        painter.setOpacity(m_enabled ? 1.0 : 0.6);
        painter.drawImage(widgetRect(rectOfKnob()), BRPlayerImages::image(QStringLiteral("PPKnob")));
    }
}

// Mouse tracking

void BRPlayerSliderControl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // An ignored press goes on to the parent widget.
        event->ignore();
        return;
    }
    event->accept();
    if (!m_enabled) {
        setDraggedPosition(-1);
        return;
    }
    const QPointF point = barPoint(event->position());
    // The area is as thick as the knob but as long as the bar, so a press on the 7-pixel ends does
    // not set a value by itself.
    const QRectF hitArea = m_style == Horizontal ? QRectF(barXOffset(), 0, barWidth(), 15)
                                                 : QRectF(0, barXOffset(), 15, barWidth());
    if (hitArea.contains(point))
        setDraggedPosition(valueAtPoint(point));
    // Tracking runs from here to the release, wherever the press landed.
    m_tracking = true;
}

void BRPlayerSliderControl::mouseMoveEvent(QMouseEvent* event) {
    // Move events carry no button of their own, so the held buttons are tested instead.
    if (!m_tracking || !(event->buttons() & Qt::LeftButton))
        return;
    handleDrag(event->position());
}

void BRPlayerSliderControl::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_tracking || event->button() != Qt::LeftButton)
        return;
    m_tracking = false;
    // The release goes through the drag handling first: a click ends with the value where it let go.
    handleDrag(event->position());
    handleRelease();
}

void BRPlayerSliderControl::handleDrag(const QPointF& widgetPoint) {
    // A control disabled in mid-drag drops the dragged position, and the value stays as it was.
    if (!m_enabled) {
        setDraggedPosition(-1);
        return;
    }
    setDraggedPosition(valueAtPoint(barPoint(widgetPoint)));
    // With the continuous option each move is committed at once instead of at the release. The
    // final release then runs the commit twice; the second finds -1 and just writes the bound
    // property again.
    const auto binding = m_bindings.constFind(kPositionValue);
    if (binding != m_bindings.constEnd() && binding->options.value(kContinuouslyUpdatesValueOption).toBool())
        handleRelease();
}

void BRPlayerSliderControl::handleRelease() {
    if (!m_enabled) {
        setDraggedPosition(-1);
        return;
    }
    if (m_draggedPosition >= 0) {
        // The copy is needed because the next line overwrites the member. Clearing it first means
        // that slots of the value signal already see the drag as ended.
        const double value = m_draggedPosition;
        setDraggedPosition(-1);
        setPositionValue(value);
    }
    // This runs even when the position did not change, so the bound property is written at the end
    // of each completed drag.
    notifyObserversForBinding(kPositionValue);
}

// Bindings

void BRPlayerSliderControl::applyBoundValue(const QString& binding, const QVariant& value) {
    // A binding name other than these three is ignored.
    if (binding == kPositionValue)
        setPositionValue(value.toDouble());
    else if (binding == kLoadValue)
        setLoadValue(value.toDouble());
    else if (binding == kEnabled)
        setControlEnabled(value.toBool());
}

QVariant BRPlayerSliderControl::valueForBinding(const QString& binding) const {
    if (binding == kPositionValue)
        return m_positionValue;
    if (binding == kLoadValue)
        return m_loadValue;
    if (binding == kEnabled)
        return m_enabled;
    return {};
}

void BRPlayerSliderControl::bind(const QString& binding, QObject* observable, const QString& keyPath,
                                 const QVariantMap& options) {
    // One binding is held per name, so an earlier one goes first. Passing a null observable
    // therefore just unbinds.
    unbind(binding);
    if (!observable)
        return;
    Binding record;
    record.observable = observable;
    record.keyPath = keyPath;
    record.options = options;
    record.observer = new BRPropertyObserver(
        observable, keyPath,
        [this, binding] {
            // The record is looked up by name at call time, so a notice that comes before it is
            // stored or after it is removed does nothing.
            const auto it = m_bindings.constFind(binding);
            if (it != m_bindings.constEnd() && it->observer)
                applyBoundValue(binding, it->observer->value());
        },
        this);
    // The control takes over the property's present value at once, without waiting for its first
    // change.
    applyBoundValue(binding, record.observer->value());
    m_bindings.insert(binding, record);
}

void BRPlayerSliderControl::unbind(const QString& binding) {
    const auto it = m_bindings.find(binding);
    if (it == m_bindings.end())
        return;
    // The observer goes before its record, since the iterator used to reach it is no longer valid
    // after the erase.
    delete it->observer;
    m_bindings.erase(it);
}

void BRPlayerSliderControl::notifyObserversForBinding(const QString& binding) {
    const auto it = m_bindings.constFind(binding);
    // An unbound name or an empty key path leaves nothing to write to, so a control used without
    // bindings passes through here unharmed.
    if (it == m_bindings.constEnd() || it->keyPath.isEmpty() || !it->observer)
        return;
    it->observer->setValue(valueForBinding(binding));
}
