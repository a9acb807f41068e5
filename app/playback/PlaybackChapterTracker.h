#pragma once

#include "PlaybackArtwork.h"
#include "PlaybackChapter.h"
#include "Url.h"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PlaybackClock;
class PlaybackMetadataSource;

// The chapters and pictures of the open item, read from its media file, and which of them is
// current at the playing time.
class PlaybackChapterTracker : public QObject {
    Q_OBJECT
public:
    // currentTime answers the engine's playing time whenever the tracker needs it.
    PlaybackChapterTracker(std::shared_ptr<PlaybackMetadataSource> metadata,
                           std::shared_ptr<PlaybackClock> clock, std::function<double()> currentTime);
    ~PlaybackChapterTracker() override;

    const QList<PlaybackChapter>& chapters() const { return m_chapters; }
    bool hasChapterList() const { return m_chapterListLoaded; }
    int currentChapter() const { return m_currentChapter; }
    const QList<PlaybackArtwork>& artworks() const { return m_artworks; }
    int currentArtwork() const { return m_currentArtwork; }

    // Reads the chapters and pictures of the media; an answer that comes after the next load or
    // forget() is dropped.
    void load(const Url& media);
    void forgetPendingLoad() { ++m_metadataGeneration; }
    // Drops the lists (the item was closed).
    void clear();
    // No chapter or picture is current (a new item opens).
    void resetCurrent();
    // The chosen chapter counts as current for a moment, even if the seek lands just before it.
    void holdChapter(const PlaybackChapter& chapter);
    // Negative seconds: the playing time.
    void findAndSetCurrentChapter(double seconds);
    void findAndSetCurrentArtwork();

Q_SIGNALS:
    void chaptersChanged();
    void artworksChanged();
    void currentChapterChanged();
    void currentArtworkChanged();

private:
    void setCurrentChapter(int index);
    void setCurrentArtwork(int index);

    std::shared_ptr<PlaybackMetadataSource> m_metadata;
    std::shared_ptr<PlaybackClock> m_clock;
    std::function<double()> m_currentTime;
    QList<PlaybackChapter> m_chapters;
    std::vector<float> m_chapterTimesIdx;
    bool m_chapterListLoaded = false;
    int m_currentChapter = -1;
    QList<PlaybackArtwork> m_artworks;
    std::vector<float> m_artworkTimesIdx;
    int m_currentArtwork = -1;
    quint64 m_metadataGeneration = 0;
    std::optional<PlaybackChapter> m_seekingChapter;
    quint64 m_seekingChapterTimer = 0;
};
