#pragma once

#include <QObject>
#include <QPointer>

class QTableView;
class QWidget;

// The frame of the player panel's three lists (chapters, bookmarks, Up Next): a view holding a
// table, the list's style (normal or the dark full-screen look) applied when the view is made
// and on every change, which also redraws the rows.
class BRPlayerListViewController : public QObject {
    Q_OBJECT
public:
    explicit BRPlayerListViewController(QObject* parent = nullptr);
    ~BRPlayerListViewController() override;

    // Made on first use.
    QWidget* view();
    QTableView* tableView();

    bool hudStyle() const { return m_hudStyle; }
    void setHudStyle(bool hud);

protected:
    // The table of the list (subclasses make their own kind); called once.
    virtual QTableView* makeTableView(QWidget* parent);
    // After the view and table are made.
    virtual void viewDidLoad() {}
    void applyListStyle();

private:
    QPointer<QWidget> m_view;
    QTableView* m_tableView = nullptr;
    bool m_hudStyle = false;
};
