/*
 * Lists the chapters of the session's episode and plays the one that is selected. The model is
 * refilled when the session changes episode and when the episode's stored chapters change, which
 * followEpisode watches through the episode's context. A selection acts as a button press:
 * selectionDidChange plays the chapter and starts a timer that clears the selection again. The
 * playing mark is not model data; it is worked out from the engine during painting, so engine
 * signals just ask for a repaint.
 */
#include "BRPlayerChaptersViewController.h"

#include "AudioSession.h"
#include "BRPlaybackChapterIndexValueTransformer.h"
#include "BRPlaybackDurationValueTransformer.h"
#include "BRPlayerChapterTableCellView.h"
#include "BRPlayerObjectListModel.h"
#include "CDChapter.h"
#include "CDEpisode.h"
#include "ManagedObjectContext.h"
#include "PlaybackManager.h"

#include <QDesktopServices>
#include <QItemSelectionModel>
#include <QTableView>
#include <QTimer>

BRPlayerChaptersViewController::BRPlayerChaptersViewController(PlaybackManager* engine, AudioSession* session,
                                                               QObject* parent)
    : BRPlayerListViewController(parent), m_engine(engine ? engine : PlaybackManager::playbackManager()),
      m_session(session ? session : AudioSession::sharedAudioSession()) {
    m_model = new BRPlayerObjectListModel(this);
    m_model->setDataProvider([](ManagedObject* object, int role) -> QVariant {
        auto* chapter = static_cast<CDChapter*>(object);
        if (role == Qt::DisplayRole)
            return chapter->title();
        return {};
    });
    m_deselectTimer = new QTimer(this);
    m_deselectTimer->setSingleShot(true);
    // Clearing the selection after half a second lets the same row be chosen again, since a click
    // on a row that is still selected changes no selection and would play nothing.
    m_deselectTimer->setInterval(500);
    connect(m_deselectTimer, &QTimer::timeout, this,
            &BRPlayerChaptersViewController::deselectCurrentSelection);
    connect(m_session, &AudioSession::episodeChanged, this, [this] {
        // The watch moves to the new episode before the reload, so chapters stored from then on
        // are noticed.
        followEpisode();
        reloadChapters();
    });
    connect(m_engine, &PlaybackManager::currentChapterChanged, this, [this] {
        // The rows' data is unchanged, but the announcement makes the view repaint the mark. An
        // empty model has no first and last row to name.
        if (m_model->rowCount() > 0)
            Q_EMIT m_model->dataChanged(m_model->index(0), m_model->index(m_model->rowCount() - 1));
    });
    // Readiness matters as well because indicatorHidden hides the mark while the engine is not
    // ready.
    connect(m_engine, &PlaybackManager::readyChanged, this, [this] {
        if (m_model->rowCount() > 0)
            Q_EMIT m_model->dataChanged(m_model->index(0), m_model->index(m_model->rowCount() - 1));
    });
    // The session signal reports later changes, so the episode already present is taken up by
    // hand.
    followEpisode();
    reloadChapters();
}

BRPlayerChaptersViewController::~BRPlayerChaptersViewController() = default;

QList<CDChapter*> BRPlayerChaptersViewController::sessionChapters() const {
    CDEpisode* episode = m_session ? m_session->episode() : nullptr;
    if (!episode || episode->isDeleted())
        return {};
    return episode->sortedChapters();
}

void BRPlayerChaptersViewController::followEpisode() {
    // The previous watch is dropped first; otherwise connections would pile up with each change of
    // episode. On the first call there is nothing to drop, which does no harm.
    disconnect(m_episodeChapters);
    CDEpisode* episode = m_session ? m_session->episode() : nullptr;
    if (!episode || !episode->managedObjectContext())
        return;
    // The session stores the chapters it finds in the playing file: the list shows them at once.
    m_episodeChapters =
        connect(episode->managedObjectContext(), &ManagedObjectContext::objectValueChanged, this,
                [this](ManagedObject* object, const QString& key) {
                    // The context reports changes of its other objects and keys too, so this picks
                    // out the chapters of the present session episode.
                    if (m_session && object == m_session->episode() && key == QLatin1String("chapters"))
                        reloadChapters();
                });
}

void BRPlayerChaptersViewController::reloadChapters() {
    QList<ManagedObject*> objects;
    for (CDChapter* chapter : sessionChapters())
        objects << chapter;
    m_model->setObjects(objects);
}

void BRPlayerChaptersViewController::viewDidLoad() {
    QTableView* table = tableView();
    table->setModel(m_model);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setItemDelegate(new BRPlayerChapterTableCellView(this, table));
    table->setMouseTracking(true);
    // This must follow setModel, which gives the table a new selection model; a connection made
    // earlier would listen to the old one.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &BRPlayerChaptersViewController::selectionDidChange);
}

void BRPlayerChaptersViewController::selectionDidChange() {
    // Playing a chapter may lead back to a selection change while this still runs; the flag stops
    // such a nested call from playing again.
    if (m_handlingSelection)
        return;
    m_handlingSelection = true;
    // A new selection restarts the half second from the beginning, and an empty one leaves the
    // timer stopped.
    m_deselectTimer->stop();
    const QModelIndexList rows = tableView()->selectionModel()->selectedRows();
    if (!rows.isEmpty()) {
        m_deselectTimer->start();
        const QList<CDChapter*> chapters = sessionChapters();
        // The row counts into the session's sorted chapters, the order reloadChapters gave the
        // model. A row past the end yields null and plays nothing.
        if (CDChapter* chapter = chapters.value(rows.first().row()); chapter && m_session)
            m_session->playChapter(chapter);
    }
    m_handlingSelection = false;
}

void BRPlayerChaptersViewController::deselectCurrentSelection() {
    m_deselectTimer->stop();
    // Clearing calls selectionDidChange again, this time with no rows, so nothing is played and no
    // timer starts.
    if (tableView()->selectionModel()->hasSelection())
        tableView()->selectionModel()->clearSelection();
}

bool BRPlayerChaptersViewController::isDeselectPending() const {
    return m_deselectTimer->isActive();
}

void BRPlayerChaptersViewController::setCurrentChapter(int chapter) {
    if (chapter == m_currentChapter)
        return;
    m_currentChapter = chapter;
    QTableView* table = tableView();
    table->viewport()->update();
    // An index outside the list, such as -1, repaints the table but leaves its scroll position
    // alone.
    if (chapter >= 0 && chapter < m_model->rowCount())
        table->scrollTo(m_model->index(chapter));
}

bool BRPlayerChaptersViewController::indicatorHidden(CDChapter* chapter) const {
    // The engine's chapter is compared with the chapter's own index, not with its row in the
    // table.
    return !(chapter && m_engine && m_engine->isReady() && m_engine->currentChapter() == chapter->index());
}

bool BRPlayerChaptersViewController::showLink(const Url& link,
                                              const std::function<bool(const QUrl&)>& opener) {
    const QString scheme = link.scheme();
    // Links of another scheme, such as "file" or "mailto", are turned down before an opener is
    // called. Otherwise the result is that of the given opener, or of the desktop when none is
    // given.
    if (!link.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    return opener ? opener(link.toQUrl()) : QDesktopServices::openUrl(link.toQUrl());
}
