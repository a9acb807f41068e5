/*
 * Connects check boxes and combo boxes to the shared user defaults in both directions. A user's
 * change is compared with the stored value, written and synchronized; a valueChanged signal for
 * the same key refreshes the control with its signals blocked, so the refresh doesn't come back as
 * another write. The control is the context object of the connections, so they end when it is
 * destroyed.
 */
#include "BRDefaultsBinding.h"

#include "Localization.h"
#include "UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSignalBlocker>

namespace BRDefaultsBinding {

void bindCheckBox(QCheckBox* box, const QString& key) {
    auto& defaults = UserDefaults::standardUserDefaults();
    box->setChecked(defaults.boolForKey(key));
    QObject::connect(box, &QCheckBox::toggled, box, [key](bool on) {
        auto& defaults = UserDefaults::standardUserDefaults();
        // Toggling to the value already in force writes nothing.
        if (defaults.boolForKey(key) == on)
            return;
        defaults.setBool(key, on);
        defaults.synchronize();
    });
    QObject::connect(&defaults, &UserDefaults::valueChanged, box, [box, key](const QString& changed) {
        if (changed != key)
            return;
        const QSignalBlocker blocker(box);
        box->setChecked(UserDefaults::standardUserDefaults().boolForKey(key));
    });
}

void fillComboBox(QComboBox* box, const QList<Choice>& choices) {
    const QSignalBlocker blocker(box);
    box->clear();
    for (const Choice& choice : choices)
        box->addItem(ls(choice.title), choice.tag);
}

void selectTag(QComboBox* box, qint64 tag) {
    const QSignalBlocker blocker(box);
    // findData gives -1 for a tag no choice has, and index -1 clears the selection.
    box->setCurrentIndex(box->findData(tag));
}

void bindComboBox(QComboBox* box, const QString& key, const QList<Choice>& choices,
                  std::function<void()> changed) {
    fillComboBox(box, choices);
    auto& defaults = UserDefaults::standardUserDefaults();
    selectTag(box, defaults.integerForKey(key));
    // activated is emitted only when the user picks an entry, so selecting by code never stores
    // anything.
    QObject::connect(box, &QComboBox::activated, box, [box, key, changed](int index) {
        auto& defaults = UserDefaults::standardUserDefaults();
        const qint64 tag = box->itemData(index).toLongLong();
        // Equal values are skipped only if the user has a value of their own. If 2 is merely the
        // registered default, picking the entry with tag 2 still stores it.
        if (defaults.hasUserValue(key) && defaults.integerForKey(key) == tag)
            return;
        defaults.setInteger(key, tag);
        defaults.synchronize();
        if (changed)
            changed();
    });
    QObject::connect(&defaults, &UserDefaults::valueChanged, box, [box, key](const QString& changedKey) {
        if (changedKey == key)
            selectTag(box, UserDefaults::standardUserDefaults().integerForKey(key));
    });
}

} // namespace BRDefaultsBinding
