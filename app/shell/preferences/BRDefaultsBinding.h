#pragma once

#include <QList>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;

// Controls of the preferences bound to a user default: they show its value, write a change at
// once (to the settings file too, so it survives a crash), and follow a change made elsewhere.
namespace BRDefaultsBinding {
struct Choice {
    QString title; // English, translated when shown
    qint64 tag;
};

void bindCheckBox(QCheckBox* box, const QString& key);
// A pop-up of choices, each with the integer stored for it; a stored value none of them has
// shows no choice. `changed` runs after a change was stored.
void bindComboBox(QComboBox* box, const QString& key, const QList<Choice>& choices,
                  std::function<void()> changed = {});
// Fills the pop-up with the choices (tag as item data) and selects the one with that tag.
void fillComboBox(QComboBox* box, const QList<Choice>& choices);
void selectTag(QComboBox* box, qint64 tag);
} // namespace BRDefaultsBinding
