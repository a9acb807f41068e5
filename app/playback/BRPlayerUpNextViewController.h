#pragma once

#include "BRPlayerListViewController.h"

#include <QPointer>

#include "AudioSession.h"
class BRPlayerObjectListModel;
class BRPlayerUpNextTableView;
class CDEpisode;
#include "ManagedObjectContext.h"
class QMimeData;

// Up Next in the player panel: the session's queue in its order. Rows are reordered by
// dragging, episodes dropped from any episode list join it, Delete removes rows and a double
// click plays one. Every change goes through the session.
class BRPlayerUpNextViewController : public BRPlayerListViewController {
    Q_OBJECT
public:
    explicit BRPlayerUpNextViewController(AudioSession* session = nullptr,
                                          ManagedObjectContext* context = nullptr, QObject* parent = nullptr);
    ~BRPlayerUpNextViewController() override;
    static BRPlayerUpNextViewController* viewController(QObject* parent = nullptr) {
        return new BRPlayerUpNextViewController(nullptr, nullptr, parent);
    }

    AudioSession* audioSession() const { return m_session; }
    BRPlayerObjectListModel* model() const { return m_model; }
    BRPlayerUpNextTableView* upNextTableView();

    void shouldDeleteItemAtRowIndexes(const QList<int>& rows);
    void doubleClickedRowAtIndex(int row);

    // A drop is worth making when one of the dragged episodes is not the one playing.
    bool validateDrop(const QList<CDEpisode*>& episodes) const;
    // Places the dragged episodes, in drag order, from the drop row on: new ones are inserted,
    // listed ones moved, the playing one skipped. Answers whether anything was inserted or moved.
    bool acceptDrop(const QList<CDEpisode*>& episodes, int row);

    QMimeData* mimeDataForEpisodes(const QList<CDEpisode*>& episodes) const;
    // The stored episodes a drag carries, in drag order; items that do not resolve are left out.
    QList<CDEpisode*> draggedEpisodes(const QMimeData* data) const;

protected:
    QTableView* makeTableView(QWidget* parent) override;
    void viewDidLoad() override;

private:
    void reload();
    ManagedObjectContext* context() const;

    QPointer<AudioSession> m_session;
    QPointer<ManagedObjectContext> m_context;
    BRPlayerObjectListModel* m_model = nullptr;
};
