/*
 * Finds who carries a menu item's command and keeps the item's enabled state current. Action,
 * target and responder live in dynamic properties of plain QActions and QWidgets, so the static
 * setters and getters need no router object. Validation and sending both go through targetForItem:
 * the item's own target first, then the focus widget's chain, then the last responders in the
 * order added. attachMenu ties this to a menu's signals and to an application-wide event filter
 * for shortcuts. Targets are raw pointers, so each must outlive whatever names it or be taken out
 * first.
 */
#include "CommandRouter.h"

#include "CommandTarget.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QWidget>

namespace {
const char* const kActionProperty = "br_action";
const char* const kTargetProperty = "br_target";
const char* const kResponderProperty = "br_responder";
const char* const kAttachedProperty = "br_routed";
// The responder that setWidgetCommand gives a widget; the widget owns it.
class WidgetCommand : public QObject, public CommandTarget {
public:
    WidgetCommand(QWidget* widget, QString action, std::function<void()> perform)
        : QObject(widget), m_action(std::move(action)), m_perform(std::move(perform)) {}
    bool respondsToAction(const QString& action) const override { return action == m_action; }
    void performAction(const QString& action, QAction*) override {
        if (action == m_action && m_perform)
            m_perform();
    }
    // The widget's command has no further condition: an item with its action is enabled as soon as
    // this responder is the one asked.
    bool validateMenuItem(QAction* item) override { return respondsToAction(CommandRouter::actionOf(item)); }

private:
    QString m_action;
    std::function<void()> m_perform;
};

} // namespace

CommandRouter::CommandRouter(QObject* parent) : QObject(parent) {}

CommandRouter::~CommandRouter() = default;

QAction* CommandRouter::makeItem(const QString& title, const QString& action, QObject* parent,
                                 CommandTarget* target, const QKeySequence& shortcut) {
    auto* item = new QAction(title, parent);
    setAction(item, action);
    if (target)
        setTarget(item, target);
    if (!shortcut.isEmpty())
        item->setShortcut(shortcut);
    return item;
}

QString CommandRouter::actionOf(const QAction* item) {
    return item ? item->property(kActionProperty).toString() : QString();
}

void CommandRouter::setAction(QAction* item, const QString& action) {
    item->setProperty(kActionProperty, action);
}

CommandTarget* CommandRouter::targetOf(const QAction* item) {
    return item ? static_cast<CommandTarget*>(item->property(kTargetProperty).value<void*>()) : nullptr;
}

void CommandRouter::setTarget(QAction* item, CommandTarget* target) {
    // The void* must come from a CommandTarget*, because targetOf casts it straight back to that
    // type. In WidgetCommand, for one, CommandTarget is the second base, so the object's own
    // address would be the wrong one to store.
    item->setProperty(kTargetProperty, QVariant::fromValue<void*>(target));
}

void CommandRouter::setResponder(QWidget* widget, CommandTarget* target) {
    widget->setProperty(kResponderProperty, QVariant::fromValue<void*>(target));
}

void CommandRouter::setWidgetCommand(QWidget* widget, const QString& action, std::function<void()> perform) {
    // A widget has a single responder property, so this takes the place of a responder set earlier
    // with setResponder.
    setResponder(widget, new WidgetCommand(widget, action, std::move(perform)));
}

CommandTarget* CommandRouter::responderOf(const QWidget* widget) {
    return widget ? static_cast<CommandTarget*>(widget->property(kResponderProperty).value<void*>())
                  : nullptr;
}

void CommandRouter::addLastResponder(CommandTarget* target) {
    // Null is kept out because targetForAction calls the entries without checking them.
    if (target && !m_lastResponders.contains(target))
        m_lastResponders.append(target);
}

void CommandRouter::removeLastResponder(CommandTarget* target) {
    m_lastResponders.removeAll(target);
}

CommandTarget* CommandRouter::focusResponderForAction(const QString& action) {
    if (action.isEmpty())
        return nullptr;
    // The walk does not stop at a window: parentWidget() of a dialog is the window it belongs to,
    // so that window's responder is asked after the dialog's own.
    for (const QWidget* widget = QApplication::focusWidget(); widget; widget = widget->parentWidget())
        if (CommandTarget* target = responderOf(widget); target && target->respondsToAction(action))
            return target;
    return nullptr;
}

CommandTarget* CommandRouter::targetForAction(const QString& action) const {
    if (action.isEmpty())
        return nullptr;
    if (CommandTarget* target = focusResponderForAction(action))
        return target;
    for (CommandTarget* target : m_lastResponders)
        if (target->respondsToAction(action))
            return target;
    return nullptr;
}

CommandTarget* CommandRouter::targetForItem(const QAction* item) const {
    if (CommandTarget* target = targetOf(item))
        return target;
    return targetForAction(actionOf(item));
}

bool CommandRouter::validate(QAction* item) const {
    // Null and separators answer false and an item with a submenu answers true, without a change
    // to the item's enabled state.
    if (!item || item->isSeparator() || item->menu())
        return item && !item->isSeparator();
    CommandTarget* target = targetForItem(item);
    const QString action = actionOf(item);
    // A target set on the item was never asked whether it answers the action, so it is asked here.
    // The order matters: validateMenuItem runs only on a target that does answer.
    const bool enabled = target && target->respondsToAction(action) && target->validateMenuItem(item);
    item->setEnabled(enabled);
    return enabled;
}

void CommandRouter::validateMenu(QMenu* menu) const {
    for (QAction* item : menu->actions()) {
        if (QMenu* submenu = item->menu())
            validateMenu(submenu);
        else
            validate(item);
    }
}

void CommandRouter::attachMenu(QMenu* menu) {
    // A second attach would connect the signals again and send each command twice.
    if (menu->property(kAttachedProperty).toBool())
        return;
    menu->setProperty(kAttachedProperty, true);
    m_menus.append(menu);
    if (!m_filtersKeys) {
        // Shortcuts are looked up after the focus widget was offered the key as an override.
        qApp->installEventFilter(this);
        m_filtersKeys = true;
    }
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { validateMenu(menu); });
    connect(menu, &QMenu::triggered, this, [this, menu](QAction* item) {
        // A submenu's items reach their own menu's handler too; send each command once.
        if (menu->actions().contains(item))
            sendAction(item);
    });
}

bool CommandRouter::eventFilter(QObject* watched, QEvent* event) {
    // The event is watched, not consumed: the filter returns the base class's false, so the focus
    // widget still receives the key.
    if (event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Menus destroyed since they were attached have left null pointers, which must go before
        // the loop below passes the entries on.
        m_menus.removeAll(nullptr);
        for (const QPointer<QMenu>& menu : std::as_const(m_menus))
            validateShortcutsForKey(key, menu);
    }
    return QObject::eventFilter(watched, event);
}

void CommandRouter::validateShortcutsForKey(int key, QMenu* menu) const {
    // Only the items whose shortcut starts with this key: the rest keep their state until their
    // menu shows.
    for (QAction* item : menu->actions()) {
        if (QMenu* submenu = item->menu()) {
            if (!submenu->property(kAttachedProperty).toBool()) // an attached one is visited by itself
                validateShortcutsForKey(key, submenu);
            continue;
        }
        for (const QKeySequence& shortcut : item->shortcuts()) {
            // Only the first key of a sequence counts, and without its modifiers: for Ctrl+K,
            // Ctrl+C a press of K matches and C does not, and K alone matches too, which costs no
            // more than an extra validation.
            if (!shortcut.isEmpty() && int(shortcut[0].key()) == key) {
                validate(item);
                break;
            }
        }
    }
}

bool CommandRouter::sendAction(QAction* item) {
    // Validated again: a shortcut fires without its menu being shown first.
    if (!validate(item))
        return false;
    targetForItem(item)->performAction(actionOf(item), item);
    return true;
}
