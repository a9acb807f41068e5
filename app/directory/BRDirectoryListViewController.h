#pragma once

#include "BRDirectoryInfoViewController.h"
#include "BRDirectoryPage.h"
#include "JCommand.h"

#include <QPointer>
#include <QRectF>

#include <functional>

class BRDirectoryItemsModel;
class QListView;

// A ranked list of podcasts from the directory server: the first page of the audio, video and
// enhanced sources and the page of one genre. Loads 100 entries at a time, the next 100 when the
// list is scrolled past its end; selecting a row opens its information page once it has loaded.
class BRDirectoryListViewController : public BRDirectoryPage {
    Q_OBJECT
public:
    static BRDirectoryListViewController* viewController(QWidget* parent = nullptr);
    ~BRDirectoryListViewController() override;

    qint64 categoryId() const { return m_categoryId; }
    void setCategoryId(qint64 id) { m_categoryId = id; }
    // Run once, after the next answer has been added, then cleared.
    void setDidFinishLoading(std::function<void()> block) { m_didFinishLoading = std::move(block); }

    QListView* tableView() const { return m_tableView; }
    BRDirectoryItemsModel* itemsModel() const { return m_model; }
    JCommand* command() const { return m_command.get(); }
    BRDirectoryInfoViewController* infoViewController() const { return m_infoViewController; }

    void loadContentFrom(qint64 start);
    bool canReloadData() const override { return true; }
    void reloadData() override;
    // The list's scroll position: loads the next entries when it lies beyond the end.
    void contentViewBoundsDidChange(int visibleY, int documentHeight, int visibleHeight);
    // The command path the list sends.
    QString commandPath() const;
    // The rows a command of the list applies to, for the pointer where it is now.
    QList<int> clickedRows() const;

    // As the delegate of a split view of two panes, one above the other: neither pane collapses,
    // and the upper one keeps at least 100 points, the lower one as well when the divider moves.
    static bool splitViewCanCollapseSubview(int) { return false; }
    static double splitViewConstrainMinCoordinate(double proposed, int dividerIndex);
    static double splitViewConstrainMaxCoordinate(double splitViewHeight, double proposed, int dividerIndex);
    // The panes' frames after the split view took the size: the lower pane keeps its height
    // unless the upper one would get less than 100 points.
    static std::pair<QRectF, QRectF> splitViewResizeSubviews(const QSizeF& size, double dividerThickness,
                                                             const QRectF& upper, const QRectF& lower);

protected:
    void loadView() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit BRDirectoryListViewController(QWidget* parent);
    void openSelectedEntry();

    qint64 m_categoryId = 0;
    std::function<void()> m_didFinishLoading;
    QListView* m_tableView = nullptr;
    BRDirectoryItemsModel* m_model = nullptr;
    JCommandPtr m_command;
    quint64 m_generation = 0;
    QPointer<BRDirectoryInfoViewController> m_infoViewController;
};

// Opens the information page of a selected entry for the pages that list podcasts: makes it,
// lets it load and pushes it once it has; beeps and clears the selection when it cannot load.
// Answers of an earlier selection are ignored once another page is current.
class BRDirectoryInfoOpener {
public:
    static void open(BRNavigationChildViewController* owner, QListView* list, const QVariantMap& entry,
                     QPointer<BRDirectoryInfoViewController>& current);
};
