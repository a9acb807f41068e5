/*
 * Offers a bindable number and logs the writes that come through its property, so that a test can
 * tell a control's own writes from changes made in the model.
 */
#pragma once

#include <QList>
#include <QObject>

// A model the slider is bound to, counting its writes.
class SliderModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(double value READ value WRITE setValue NOTIFY valueChanged)
public:
    double value() const { return m_value; }
    // Writing an equal value is logged and signalled as well.
    void setValue(double value) {
        writes << value;
        m_value = value;
        Q_EMIT valueChanged();
    }
    // Notifies bindings but leaves the log alone.
    void changeFromOutside(double value) {
        m_value = value;
        Q_EMIT valueChanged();
    }
    QList<double> writes;

Q_SIGNALS:
    void valueChanged();

private:
    double m_value = 0;
};
