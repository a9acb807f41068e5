#pragma once

#include "BRDirectoryInfoViewController.h"
#include "BRDirectoryListViewController.h"
#include "BRDirectoryPage.h"
#include "JCommand.h"

#include <QPointer>

#include <optional>

class QListView;
class QStandardItemModel;

// The directory's categories; selecting one pushes the list of its podcasts once the list's first
// entries have arrived.
class BRDirectoryGenresViewController : public BRDirectoryPage {
    Q_OBJECT
public:
    static BRDirectoryGenresViewController* viewController(QWidget* parent = nullptr);
    ~BRDirectoryGenresViewController() override;

    QListView* tableView() const { return m_tableView; }
    // The categories shown, each with "id", "title" and "index".
    QList<QVariantMap> categories() const { return m_categories; }
    BRDirectoryListViewController* listController() const { return m_listController; }
    JCommand* command() const { return m_command.get(); }

    void loadContentFrom(qint64 start);
    // A category id as the answer gives it: an integer, or a string of decimal digits only.
    static std::optional<qint64> categoryIdFromValue(const QVariant& value);

protected:
    void loadView() override;

private:
    explicit BRDirectoryGenresViewController(QWidget* parent);
    void openSelectedCategory();

    QListView* m_tableView = nullptr;
    QStandardItemModel* m_model = nullptr;
    QList<QVariantMap> m_categories;
    JCommandPtr m_command;
    QPointer<BRDirectoryListViewController> m_listController;
};
