/*
 * Decides, for key events on their way to a widget, whether a space press becomes play/pause or
 * goes on to the widget. eventFilter narrows the stream to the first receiver, posts modifier-key
 * events as a notification, and hands the focus widget to classify for an unrepeated space press.
 * classify uses the helpers above it to inspect the widget's ancestors, class and signal
 * connections. Only a PlayPause answer runs the callback and consumes the event.
 */
#include "BRSpaceBarFilter.h"

#include "BRApplication.h"
#include "NotificationCenter.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequenceEdit>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {
// The walk starts at the widget itself, so focus on the pane or on anything nested in it counts. A
// widget without the property yields an invalid variant, which reads as false.
bool isInShowNotesPane(QWidget* widget) {
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (w->property(BRSpaceBarFilter::showNotesPaneProperty()).toBool())
            return true;
    return false;
}

bool isWebContent(QWidget* widget) {
    // The web view's focus is on its render widget, which takes typed text.
    const QByteArray name(widget->metaObject()->className());
    return name.contains("RenderWidgetHostViewQt") || name.contains("QWebEngineView");
}

bool editsText(QWidget* widget) {
    if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) ||
        qobject_cast<QPlainTextEdit*>(widget) || qobject_cast<QAbstractSpinBox*>(widget) ||
        qobject_cast<QKeySequenceEdit*>(widget))
        return true;
    // A combo box takes typed text only while editable. A fixed one answers false here and is no
    // button either, so classify ends at PlayPause for it.
    if (auto* combo = qobject_cast<QComboBox*>(widget))
        return combo->isEditable();
    return isWebContent(widget);
}

// Qt keeps "is anyone connected" to the object itself; this reads it from outside.
struct ConnectionPeek : QAbstractButton {
    // isSignalConnected is a protected member of QObject. Naming it through this derived struct
    // makes it accessible, and the resulting member pointer works on any button, so no
    // ConnectionPeek object is ever made.
    static bool isConnected(const QAbstractButton* button, const QMetaMethod& signal) {
        return (button->*(&ConnectionPeek::isSignalConnected))(signal);
    }
};

bool isActiveControl(QWidget* widget) {
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (!button)
        return false;
    // A control with a target and an action: someone listens to what it does.
    return ConnectionPeek::isConnected(button, QMetaMethod::fromSignal(&QAbstractButton::clicked)) ||
           ConnectionPeek::isConnected(button, QMetaMethod::fromSignal(&QAbstractButton::pressed)) ||
           ConnectionPeek::isConnected(button, QMetaMethod::fromSignal(&QAbstractButton::released)) ||
           ConnectionPeek::isConnected(button, QMetaMethod::fromSignal(&QAbstractButton::toggled));
}

bool isModifierKey(int key) {
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
           key == Qt::Key_AltGr || key == Qt::Key_CapsLock;
}
} // namespace

BRSpaceBarFilter::BRSpaceBarFilter(std::function<void()> playPause, QObject* parent)
    : QObject(parent), m_playPause(std::move(playPause)) {}

BRSpaceBarFilter::Target BRSpaceBarFilter::classify(QWidget* firstResponder) {
    if (!firstResponder)
        return Target::PlayPause;
    // This test has to precede editsText: a web view or text widget inside the pane would
    // otherwise be classified as EditsText and keep the space.
    if (isInShowNotesPane(firstResponder))
        return Target::PlayPause;
    if (editsText(firstResponder))
        return Target::EditsText;
    if (isActiveControl(firstResponder))
        return Target::ActiveControl;
    return Target::PlayPause;
}

bool BRSpaceBarFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    if (!watched->isWidgetType())
        return false;
    // The first delivery only: the event reaches the focus widget (or the window without one)
    // before it travels up to the parents.
    QWidget* focus = QApplication::focusWidget();
    QWidget* receiver = focus ? focus : QApplication::activeWindow();
    if (watched != receiver)
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (isModifierKey(key->key())) {
        NotificationCenter::defaultCenter().post(kApplicationDidChangeEventFlagsNotification,
                                                 BRApplication::sharedApplication(),
                                                 {{kApplicationEventFlagsKey, int(key->modifiers())}});
        // Not consumed, so the focused widget still sees the modifier key.
        return false;
    }
    // Without the auto-repeat test, holding the space bar down would run the callback again with
    // each repeat.
    if (event->type() != QEvent::KeyPress || key->key() != Qt::Key_Space || key->isAutoRepeat())
        return false;
    if (classify(focus) != Target::PlayPause)
        return false;
    if (m_playPause)
        m_playPause();
    // Consumes the press even when no callback was given, so the widget never receives it.
    return true;
}
