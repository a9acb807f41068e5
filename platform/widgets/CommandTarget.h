#pragma once

#include <QString>

class QAction;

// Something that carries menu commands: a pane's controller, the application's delegate. An
// action is named as the command's selector ("renameSelection:").
class CommandTarget {
public:
    virtual ~CommandTarget() = default;

    virtual bool respondsToAction(const QString& action) const = 0;
    virtual void performAction(const QString& action, QAction* sender) = 0;
    // Called before the item shows: sets its check mark, title or represented object (its data)
    // as the target sees fit and answers whether it is enabled.
    virtual bool validateMenuItem(QAction* item) = 0;
};
