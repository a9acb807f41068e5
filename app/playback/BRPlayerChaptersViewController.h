#pragma once

#include "BRPlayerListViewController.h"
#include "Url.h"

#include <QMetaObject>
#include <QPointer>

#include <functional>

#include "AudioSession.h"
class BRPlayerObjectListModel;
class CDChapter;
class CDEpisode;
#include "PlaybackManager.h"
class QTimer;
class QUrl;

// The chapters of the session's episode, in order, with the one playing marked; a click plays a
// chapter (its highlight goes after half a second: the mark shows what plays) and a chapter's
// link opens in the browser.
class BRPlayerChaptersViewController : public BRPlayerListViewController {
    Q_OBJECT
public:
    explicit BRPlayerChaptersViewController(PlaybackManager* engine = nullptr,
                                            AudioSession* session = nullptr, QObject* parent = nullptr);
    ~BRPlayerChaptersViewController() override;
    static BRPlayerChaptersViewController* viewController(QObject* parent = nullptr) {
        return new BRPlayerChaptersViewController(nullptr, nullptr, parent);
    }

    PlaybackManager* playbackManager() const { return m_engine; }
    AudioSession* audioSession() const { return m_session; }
    BRPlayerObjectListModel* model() const { return m_model; }

    int currentChapter() const { return m_currentChapter; }
    void setCurrentChapter(int chapter);
    void deselectCurrentSelection();
    bool isDeselectPending() const;

    // The playing mark: only while the engine is ready and in that chapter.
    bool indicatorHidden(CDChapter* chapter) const;

    // Opens a chapter's link. Links come from media files and feeds: only web addresses open.
    static bool showLink(const Url& link, const std::function<bool(const QUrl&)>& opener = {});

protected:
    void viewDidLoad() override;

private:
    // The session episode's chapters by index (none without an episode).
    QList<CDChapter*> sessionChapters() const;
    void reloadChapters();
    void followEpisode();
    void selectionDidChange();

    QPointer<PlaybackManager> m_engine;
    QPointer<AudioSession> m_session;
    BRPlayerObjectListModel* m_model = nullptr;
    QTimer* m_deselectTimer = nullptr;
    QMetaObject::Connection m_episodeChapters;
    int m_currentChapter = -1;
    bool m_handlingSelection = false;
};
