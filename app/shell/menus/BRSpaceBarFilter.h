#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

// The application's keyboard handling ahead of the focused widget: the space bar plays or pauses
// unless the focus is where a space means something (a text field, a control with an action);
// in the show-notes pane it plays or pauses although that pane shows text. Changes of the
// modifier keys are announced as kApplicationDidChangeEventFlagsNotification, the modifiers under
// kApplicationEventFlagsKey.
inline const QString kApplicationDidChangeEventFlagsNotification =
    QStringLiteral("BRApplicationDidChangeEventFlagsNotification");
inline const QString kApplicationEventFlagsKey = QStringLiteral("event");

class BRSpaceBarFilter : public QObject {
    Q_OBJECT
public:
    enum class Target { EditsText, ActiveControl, PlayPause };
    // A widget (or an ancestor of it) with this property set to true is the show-notes pane.
    static const char* showNotesPaneProperty() { return "brShowNotesPane"; }

    explicit BRSpaceBarFilter(std::function<void()> playPause, QObject* parent = nullptr);

    static Target classify(QWidget* firstResponder);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_playPause;
};
