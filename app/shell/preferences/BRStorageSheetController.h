#pragma once

#include <QColor>
#include <QDialog>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QTableWidget>

#include <functional>

class CacheManager;
class CDEpisode;

class QPushButton;

// The downloads table: the delete keys (Backspace, Delete) without any modifier ask the delegate
// to delete the selected rows; the Delete command (Edit ▸ Delete while the table has the focus, or
// the table's context menu, the sheet having no menu bar) beeps without a selection.
class BRStorageTableView : public QTableWidget {
    Q_OBJECT
public:
    using DeleteRequest = std::function<void(const QList<int>& rows)>;
    explicit BRStorageTableView(QWidget* parent = nullptr);
    void setDeleteRequest(DeleteRequest request) { m_deleteRequest = std::move(request); }
    QList<int> selectedRowIndexes() const;
    void deleteCommand();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    DeleteRequest m_deleteRequest;
};

// The sheet listing every finished and partial download, oldest publication first, where the
// user deletes the selected downloads, those of played episodes, or all of them.
class BRStorageSheetController : public QDialog {
    Q_OBJECT
public:
    static BRStorageSheetController* windowController(QWidget* parent = nullptr);

    // Shows the sheet on the window; the handler runs once, with false, after Done ends it.
    void beginSheetForWindow(QWidget* window, std::function<void(bool)> completionHandler);
    void done();

    CacheManager* cacheManager() const;
    // The finished downloads followed by the partial ones, by publication date, oldest first.
    QList<CDEpisode*> downloadedContent() const { return m_downloadedContent; }
    void deleteAllPlayed();
    // Deletes every download; while downloads run nothing is deleted and the user is told why.
    void deleteAll();
    void tableViewShouldDeleteItemAtRowIndexes(const QList<int>& rows);

    // The byte count of one episode's download, in the file count style.
    static QString fileSizeString(quint64 bytes);
    // Title colours: a played episode's title is grey.
    static QColor titleFieldTextColor(bool consumed, bool emphasised);

    BRStorageTableView* tableView() const { return m_table; }
    // The alert of the last refused Delete All while it is open.
    QMessageBox* alert() const { return m_alert; }

protected:
    void reject() override;

private:
    explicit BRStorageSheetController(QWidget* parent);
    void reload();

    BRStorageTableView* m_table = nullptr;
    QPushButton* m_deleteAllPlayed = nullptr;
    QPushButton* m_deleteAll = nullptr;
    QList<CDEpisode*> m_downloadedContent;
    std::function<void(bool)> m_completionHandler;
    QPointer<QMessageBox> m_alert;
    bool m_ended = false;
};
