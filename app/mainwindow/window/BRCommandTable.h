#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <initializer_list>

class QAction;

// A responder's menu commands: each action name with what carries it out and what decides whether
// its item is enabled (none: always). Validators may also fill in the item (its title, the objects
// it acts on).
template <class Responder> struct BRCommand {
    QString action;
    void (*perform)(Responder& responder, QAction* sender) = nullptr;
    bool (*validate)(Responder& responder, QAction* item) = nullptr;
};

template <class Responder> class BRCommandTable {
public:
    BRCommandTable(std::initializer_list<BRCommand<Responder>> commands) : m_commands(commands) {}

    const BRCommand<Responder>* find(const QString& action) const {
        for (const BRCommand<Responder>& command : m_commands)
            if (command.action == action)
                return &command;
        return nullptr;
    }
    bool contains(const QString& action) const { return find(action) != nullptr; }
    // Whether the responder takes the action and its item is enabled.
    bool validate(Responder& responder, const QString& action, QAction* item) const {
        const BRCommand<Responder>* command = find(action);
        return command && (!command->validate || command->validate(responder, item));
    }
    // Carries out the action; false when the responder does not take it.
    bool perform(Responder& responder, const QString& action, QAction* sender) const {
        const BRCommand<Responder>* command = find(action);
        if (!command || !command->perform)
            return false;
        command->perform(responder, sender);
        return true;
    }

private:
    QList<BRCommand<Responder>> m_commands;
};
