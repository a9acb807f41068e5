/*
 * Lists finished and partial downloads in a table and removes the ones the user picks. The rows
 * and m_downloadedContent are built together by reload(), so a row number is also an index into
 * that list, and deleting selected rows rests on this match. A delete request goes from the table
 * through a callback to the dialog and on to the CacheManager, whose change signals lead back to
 * reload(). A controller is created, shown with beginSheetForWindow() and ended through done(),
 * which hides it and calls the completion handler.
 */
#include "BRStorageSheetController.h"

#include "BRManagedObjectContext.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CacheManager.h"
#include "CommandRouter.h"
#include "DatabaseManager.h"
#include "HVTableView.h"
#include "Localization.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

// The routed "delete:" command and the context menu action both end in deleteCommand(), so they
// act alike. ActionsContextMenu makes Qt build the menu from the widget's own actions, hence
// addAction() and no menu code.
BRStorageTableView::BRStorageTableView(QWidget* parent) : QTableWidget(parent) {
    CommandRouter::setWidgetCommand(this, QStringLiteral("delete:"), [this] { deleteCommand(); });
    auto* remove = new QAction(ls(QStringLiteral("Delete")), this);
    connect(remove, &QAction::triggered, this, &BRStorageTableView::deleteCommand);
    addAction(remove);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

// Gives the rows in ascending order, whatever order they were selected in. Without a selection
// model or a selection the list is empty, which both callers in this class test for.
QList<int> BRStorageTableView::selectedRowIndexes() const {
    QList<int> rows;
    for (const QModelIndex& index : selectionModel() ? selectionModel()->selectedRows() : QModelIndexList())
        rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void BRStorageTableView::keyPressEvent(QKeyEvent* event) {
    // Backspace and Delete with no modifier at all delete; with any, the table handles them.
    const bool deleteKey = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    if (deleteKey && event->modifiers() == Qt::NoModifier) {
        const QList<int> rows = selectedRowIndexes();
        if (!rows.isEmpty() && m_deleteRequest)
            m_deleteRequest(rows);
        // The key is accepted even when no row is selected, so it goes no further and stays
        // silent; the beep belongs to deleteCommand().
        event->accept();
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void BRStorageTableView::deleteCommand() {
    const QList<int> rows = selectedRowIndexes();
    if (rows.isEmpty() || !m_deleteRequest) {
        QApplication::beep();
        return;
    }
    m_deleteRequest(rows);
}

// The sheet is hidden when it ends, not deleted, so it lives until its parent or the caller
// deletes it. Nothing sets m_ended back to false, so each showing needs a new controller.
BRStorageSheetController* BRStorageSheetController::windowController(QWidget* parent) {
    return new BRStorageSheetController(parent);
}

BRStorageSheetController::BRStorageSheetController(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("StorageSheet"));
    setWindowTitle(ls(QStringLiteral("Downloaded Episodes")));
    resize(620, 420);
    auto* layout = new QVBoxLayout(this);
    m_table = new BRStorageTableView(this);
    m_table->setColumnCount(3);
    m_table->setHorizontalHeaderLabels(
        {ls(QStringLiteral("Episode")), ls(QStringLiteral("Podcast")), ls(QStringLiteral("Size"))});
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Interactive);
    m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    m_table->setColumnWidth(1, 180);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    // The table is a child of this dialog, so the captured pointer stays valid for as long as the
    // table can call back.
    m_table->setDeleteRequest(
        [this](const QList<int>& rows) { tableViewShouldDeleteItemAtRowIndexes(rows); });
    layout->addWidget(m_table);
    auto* buttons = new QHBoxLayout;
    m_deleteAllPlayed = new QPushButton(ls(QStringLiteral("Delete All Played")), this);
    m_deleteAll = new QPushButton(ls(QStringLiteral("Delete All")), this);
    auto* doneButton = new QPushButton(ls(QStringLiteral("Done")), this);
    doneButton->setDefault(true);
    buttons->addWidget(m_deleteAllPlayed);
    buttons->addWidget(m_deleteAll);
    buttons->addStretch(1);
    buttons->addWidget(doneButton);
    layout->addLayout(buttons);
    connect(m_deleteAllPlayed, &QPushButton::clicked, this, &BRStorageSheetController::deleteAllPlayed);
    connect(m_deleteAll, &QPushButton::clicked, this, &BRStorageSheetController::deleteAll);
    // The done() of this class hides QDialog::done(int), so the member pointer names one function
    // and needs no overload cast.
    connect(doneButton, &QPushButton::clicked, this, &BRStorageSheetController::done);
    // The list follows the download manager's lists; the sizes its byte count.
    CacheManager* manager = cacheManager();
    connect(manager, &CacheManager::cachedEpisodesChanged, this, &BRStorageSheetController::reload);
    connect(manager, &CacheManager::partiallyCachedEpisodesChanged, this, &BRStorageSheetController::reload);
    connect(manager, &CacheManager::numberOfDownloadedBytesChanged, this, &BRStorageSheetController::reload);
    // An episode deleted from the library (a podcast unsubscribed in the main window) leaves the
    // list before anything can reach it.
    connect(DatabaseManager::sharedDatabaseManager()->objectContext(),
            &ManagedObjectContext::objectsDidChange, this, [this](const ObjectsChange& change) {
                for (CDEpisode* episode : std::as_const(m_downloadedContent)) {
                    if (change.deleted.contains(static_cast<ManagedObject*>(episode))) {
                        reload();
                        // The loop must stop here, because reload() has just replaced the list it
                        // walks.
                        return;
                    }
                }
            });
    // The first fill comes last, when the table is set up and the signals are connected.
    reload();
}

CacheManager* BRStorageSheetController::cacheManager() const {
    return CacheManager::sharedCacheManager();
}

QString BRStorageSheetController::fileSizeString(quint64 bytes) {
    return QLocale().formattedDataSize(qint64(bytes), 1, QLocale::DataSizeSIFormat);
}

// The emphasised variants are white, at half opacity for a played episode, to stand out on a dark
// selection. The rows built by reload() use the plain variants, grey or black.
QColor BRStorageSheetController::titleFieldTextColor(bool consumed, bool emphasised) {
    if (consumed)
        return emphasised ? QColor::fromRgbF(1, 1, 1, 0.5) : QColor::fromRgbF(0.5, 0.5, 0.5, 1);
    return emphasised ? QColor(Qt::white) : QColor(Qt::black);
}

// Rebuilds everything on each call, so any signal can trigger it without saying what changed.
void BRStorageSheetController::reload() {
    CacheManager* manager = cacheManager();
    QList<CDEpisode*> content = manager->cachedEpisodes();
    content += manager->partiallyCachedEpisodes();
    // Deleted episodes go first, before the sort and the row loop read their dates and titles.
    content.removeIf([](CDEpisode* episode) { return episode->isDeleted(); });
    // The sort is stable, so episodes with the same date keep the order of joining: finished
    // downloads before partial ones.
    std::stable_sort(content.begin(), content.end(),
                     [](CDEpisode* a, CDEpisode* b) { return a->pubDate() < b->pubDate(); });
    m_downloadedContent = content;
    // The selection is remembered as row numbers, not as episodes, and has to be read before
    // setRowCount() can cut rows off the end.
    const QList<int> selected = m_table->selectedRowIndexes();
    m_table->setRowCount(int(content.size()));
    const QColor subtitleColor = QColor::fromRgbF(0.5, 0.5, 0.5, 1);
    const QColor sizeColor = QColor::fromRgbF(0.1725, 0.3647, 0.8039, 1);
    for (int row = 0; row < content.size(); ++row) {
        CDEpisode* episode = content.at(row);
        auto* title = new QTableWidgetItem(episode->title());
        title->setForeground(titleFieldTextColor(episode->consumed(), false));
        title->setToolTip(episode->title());
        CDFeed* feed = episode->feed();
        // An episode without a feed still gets its row, with an empty podcast cell.
        auto* subtitle = new QTableWidgetItem(feed ? feed->title() : QString());
        subtitle->setForeground(subtitleColor);
        auto* size =
            new QTableWidgetItem(fileSizeString(manager->numberOfDownloadedBytesForEpisode(episode)));
        size->setForeground(sizeColor);
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The table takes ownership of each item and deletes the one that was in the cell, so
        // repeated reloads do not pile up items.
        m_table->setItem(row, 0, title);
        m_table->setItem(row, 1, subtitle);
        m_table->setItem(row, 2, size);
    }
    m_table->clearSelection();
    for (int row : selected)
        if (row < m_table->rowCount())
            m_table->selectRow(row);
}

// The parent and the modality are settled before show(), since setParent() hides a widget and a
// modality set on a visible window has no effect until it is shown again. Without a window the
// sheet blocks the whole application instead of one window.
void BRStorageSheetController::beginSheetForWindow(QWidget* window,
                                                   std::function<void(bool)> completionHandler) {
    m_completionHandler = std::move(completionHandler);
    if (window && parentWidget() != window)
        setParent(window, windowFlags() | Qt::Sheet);
    setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    localize(this);
    show();
    raise();
    activateWindow();
}

// Ends the sheet once; later calls return at m_ended. The handler is emptied out of its member
// before it runs and is called last, so no member is used after it, even if it lets the controller
// go.
void BRStorageSheetController::done() {
    if (m_ended)
        return;
    m_ended = true;
    if (QWidget* focus = focusWidget())
        focus->clearFocus();
    hide();
    setResult(0);
    if (std::function<void(bool)> handler = std::exchange(m_completionHandler, {}))
        handler(false);
}

// QDialog sends Escape and the closing of the window here, so both end the sheet like the Done
// button and the handler still runs.
void BRStorageSheetController::reject() {
    done();
}

void BRStorageSheetController::deleteAllPlayed() {
    // Works on a copy, because a removal that makes the manager report a change runs reload(),
    // which replaces m_downloadedContent in the middle of the loop.
    const QList<CDEpisode*> episodes = m_downloadedContent;
    for (CDEpisode* episode : episodes)
        if (episode->consumed())
            cacheManager()->removeCacheForEpisode(episode, false);
}

// The rows are not touched here; they follow when the manager reports its changed lists.
void BRStorageSheetController::deleteAll() {
    if (cacheManager()->clearAllDownloads())
        return;
    // Nothing was deleted: the running downloads would write their files again.
    QApplication::beep();
    auto* alert = new QMessageBox(QMessageBox::Warning, ls(QStringLiteral("Downloads are in progress.")),
                                  ls(QStringLiteral("Downloads are in progress.")), QMessageBox::Ok, this);
    alert->setInformativeText(ls(QStringLiteral("Nothing was deleted. Cancel or wait for the running "
                                                "downloads, then choose Delete All again.")));
    // The alert deletes itself when closed, and m_alert, a QPointer, then turns null by itself.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    m_alert = alert;
    alert->open();
}

void BRStorageSheetController::tableViewShouldDeleteItemAtRowIndexes(const QList<int>& rows) {
    // The copy keeps the row numbers meaningful during the loop. For rows 1 and 4, removing the
    // first may reload the list and move the other episode to index 3, but in the copy it is still
    // at 4.
    const QList<CDEpisode*> episodes = m_downloadedContent;
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    // Called before any removal, while the row numbers still match what the table shows.
    HVTableView::poofRowIndexes(m_table, sorted);
    for (int row : sorted)
        if (row >= 0 && row < episodes.size())
            cacheManager()->removeCacheForEpisode(episodes.at(row), false);
}
