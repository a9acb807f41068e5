#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class CommandTarget;
class QAction;
class QEvent;
class QMenu;
class QWidget;

// Routes menu items to the object that carries their command. An item names its action and,
// optionally, a target; without one the command goes to the first responder that answers it:
// the controllers named by the focus widget and its ancestors (setResponder), then the last
// responders (the application's delegate). Items of an attached menu are validated each time
// the menu is about to show: enabled when a target answers and its validation agrees. A key
// press validates the items whose shortcut it may complete before the shortcut is looked up, so
// an item's key follows the state it depends on while its menu stays closed.
class CommandRouter : public QObject {
    Q_OBJECT
public:
    explicit CommandRouter(QObject* parent = nullptr);
    ~CommandRouter() override;

    // A new item with its action (and target when given), owned by parent.
    static QAction* makeItem(const QString& title, const QString& action, QObject* parent,
                             CommandTarget* target = nullptr, const QKeySequence& shortcut = {});
    static QString actionOf(const QAction* item);
    static void setAction(QAction* item, const QString& action);
    static CommandTarget* targetOf(const QAction* item);
    static void setTarget(QAction* item, CommandTarget* target);
    // The controller whose commands a widget and everything inside it carry.
    static void setResponder(QWidget* widget, CommandTarget* target);
    // Makes the widget carry one command of its own (a list's "delete:", the Edit menu's Delete):
    // while it has the focus the command is enabled and runs perform.
    static void setWidgetCommand(QWidget* widget, const QString& action, std::function<void()> perform);
    static CommandTarget* responderOf(const QWidget* widget);

    void addLastResponder(CommandTarget* target);
    void removeLastResponder(CommandTarget* target);

    // The target of the item's command as things stand; null when nobody answers it.
    CommandTarget* targetForItem(const QAction* item) const;
    CommandTarget* targetForAction(const QString& action) const;
    // The first controller of the focus widget and its ancestors that answers the action.
    static CommandTarget* focusResponderForAction(const QString& action);

    // Validates one item or every item of a menu (and its submenus); answers the item's state.
    bool validate(QAction* item) const;
    void validateMenu(QMenu* menu) const;
    // Validates the menu on every aboutToShow and sends its items' commands when triggered.
    void attachMenu(QMenu* menu);
    // Sends the item's command to its target; false when nobody answers or validation refuses.
    bool sendAction(QAction* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void validateShortcutsForKey(int key, QMenu* menu) const;

    QList<CommandTarget*> m_lastResponders;
    QList<QPointer<QMenu>> m_menus;
    bool m_filtersKeys = false;
};
