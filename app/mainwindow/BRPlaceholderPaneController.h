#pragma once

#include "BRMainViewController.h"

#include <QString>

class ArrayController;
class ManagedObject;
class QTableView;

// A pane that is not built yet: its place in the window, a table over an array controller and the
// bottom bar, so that the window's layout, focus, selection and keyboard handling work before the
// real pane arrives. The represented object is what the pane stands for (a list whose episodes it
// shows, or the episode or feed whose notes it shows).
class BRPlaceholderPaneController : public BRMainViewController {
    Q_OBJECT
public:
    BRPlaceholderPaneController(const QString& name, bool leftDivider, bool rightDivider,
                                QObject* parent = nullptr);

    QTableView* tableView();
    QString name() const { return m_name; }
    // The objects the table lists and their selection; the table follows its selection and back.
    ArrayController* arrayController() const { return m_arrayController; }

    ManagedObject* representedObject() const { return m_representedObject; }
    void setRepresentedObject(ManagedObject* object);

Q_SIGNALS:
    void representedObjectChanged();

protected:
    QWidget* loadView() override;

private:
    void selectTableRows();

    QString m_name;
    bool m_leftDivider;
    bool m_rightDivider;
    QTableView* m_tableView = nullptr;
    ArrayController* m_arrayController = nullptr;
    ManagedObject* m_representedObject = nullptr;
    bool m_syncingSelection = false;
};
