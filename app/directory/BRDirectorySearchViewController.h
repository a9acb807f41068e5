#pragma once

#include "BRDirectoryInfoViewController.h"
#include "BRDirectoryPage.h"
#include "STITunesStore.h"

#include <QPointer>

#include <memory>

class BRActivity;
class BRDirectoryItemsModel;
class QLineEdit;
class QListView;
class QMenu;

// The store search source: a term matched against the podcast title, author or description; the
// results open their information page, and the context menu subscribes to the clicked podcast.
class BRDirectorySearchViewController : public BRDirectoryPage, public STITunesStoreDelegate {
    Q_OBJECT
public:
    static BRDirectorySearchViewController* viewController(QWidget* parent = nullptr);
    ~BRDirectorySearchViewController() override;

    QString query() const { return m_query; }
    void setQuery(const QString& query);
    QString scope() const { return m_scope; }
    // The search field's placeholder for the scope (none for an unknown scope).
    static QString placeholderForScope(const QString& scope);
    QString searchPlaceholder() const { return placeholderForScope(m_scope); }
    STITunesStore* store() const { return m_store.get(); }
    QLineEdit* searchField() const { return m_searchField; }
    QListView* tableView() const { return m_tableView; }
    BRDirectoryItemsModel* itemsModel() const { return m_model; }
    BRDirectoryInfoViewController* infoViewController() const { return m_infoViewController; }

    QMenu* scopeMenu();
    void changeScope(const QString& scope);
    void search();
    bool canReloadData() const override { return true; }
    void reloadData() override { runSearch(); }

    // The rows the context menu acts on for a click at a location of the list's viewport.
    QList<int> clickedRows(const QPoint& location) const;
    // Whether "Subscribe" is offered for those rows: their first podcast is not stored yet.
    bool canSubscribeRows(const QList<int>& rows) const;
    void subscribeRows(const QList<int>& rows);

    void itunesStoreDidFindSearchResults(STITunesStore* store, const QList<QVariantMap>& results,
                                         bool ok) override;
    void itunesStoreDidEndWithError(STITunesStore* store, const Error& error) override;

protected:
    void loadView() override;

private:
    void runSearch();
    explicit BRDirectorySearchViewController(QWidget* parent);
    void openSelectedItem();

    QString m_query;
    QString m_scope = QStringLiteral("titleTerm");
    std::unique_ptr<STITunesStore> m_store;
    QLineEdit* m_searchField = nullptr;
    QListView* m_tableView = nullptr;
    BRDirectoryItemsModel* m_model = nullptr;
    QPointer<BRDirectoryInfoViewController> m_infoViewController;
};
