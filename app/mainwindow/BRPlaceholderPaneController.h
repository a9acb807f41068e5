#pragma once

#include "BRMainViewController.h"

#include <QString>

class QTableView;

// A pane that is not built yet: its place in the window, an empty table and the bottom bar, so
// that the window's layout, focus and keyboard handling work before the real pane arrives.
class BRPlaceholderPaneController : public BRMainViewController {
    Q_OBJECT
public:
    BRPlaceholderPaneController(const QString& name, bool leftDivider, bool rightDivider, QObject* parent = nullptr);

    QTableView* tableView();
    QString name() const { return m_name; }

protected:
    QWidget* loadView() override;

private:
    QString m_name;
    bool m_leftDivider;
    bool m_rightDivider;
    QTableView* m_tableView = nullptr;
};
