/*
 * Keeps the chapters and pictures read for one media file and picks the current one of each by the
 * playing time. load() asks the metadata source and fills the lists when the answer arrives; the
 * searches then run again as playback ticks and seeks. The lists of start times run parallel to
 * the item lists, so an index found in one is valid in the other.
 */
#include "PlaybackChapterTracker.h"

#include "PlaybackClock.h"
#include "PlaybackMetadataSource.h"

#include <QPointer>

PlaybackChapterTracker::PlaybackChapterTracker(std::shared_ptr<PlaybackMetadataSource> metadata,
                                               std::shared_ptr<PlaybackClock> clock,
                                               std::function<double()> currentTime)
    : m_metadata(std::move(metadata)), m_clock(std::move(clock)), m_currentTime(std::move(currentTime)) {}

PlaybackChapterTracker::~PlaybackChapterTracker() {
    m_clock->stop(m_seekingChapterTimer);
}

void PlaybackChapterTracker::load(const Url& media) {
    const quint64 generation = ++m_metadataGeneration;
    QPointer<PlaybackChapterTracker> self(this);
    m_metadata->load(media, [self, generation](std::optional<PlaybackMetadata> metadata) {
        // Of two loads in a row the first carries 1 while the counter stands at 2, so its late
        // answer is dropped.
        if (!self || generation != self->m_metadataGeneration)
            return;
        // No metadata counts as empty lists, so the chapter list is still loaded, with nothing in
        // it.
        const PlaybackMetadata found = metadata.value_or(PlaybackMetadata{});
        self->m_chapters = found.chapters;
        self->m_chapterTimesIdx.clear();
        for (const PlaybackChapter& chapter : found.chapters)
            self->m_chapterTimesIdx.push_back(float(chapter.start));
        // Set before the search, which returns early until the list is loaded.
        self->m_chapterListLoaded = true;
        self->findAndSetCurrentChapter(-1);
        Q_EMIT self->chaptersChanged();

        self->m_artworks = found.artworks;
        self->m_artworkTimesIdx.clear();
        for (const PlaybackArtwork& artwork : found.artworks)
            self->m_artworkTimesIdx.push_back(float(artwork.start));
        self->findAndSetCurrentArtwork();
        Q_EMIT self->artworksChanged();
    });
}

void PlaybackChapterTracker::clear() {
    m_chapters.clear();
    m_chapterTimesIdx.clear();
    m_chapterListLoaded = false;
    Q_EMIT chaptersChanged();
    m_artworks.clear();
    m_artworkTimesIdx.clear();
    Q_EMIT artworksChanged();
    m_clock->stop(m_seekingChapterTimer);
    m_seekingChapterTimer = 0;
    m_seekingChapter.reset();
}

void PlaybackChapterTracker::resetCurrent() {
    setCurrentChapter(-1);
    setCurrentArtwork(-1);
}

void PlaybackChapterTracker::holdChapter(const PlaybackChapter& chapter) {
    m_seekingChapter = chapter;
    // The earlier hold's timer must go first, or it would end this hold before its 5 seconds.
    m_clock->stop(m_seekingChapterTimer);
    m_seekingChapterTimer = m_clock->start(this, 5.0, false, [this] {
        m_seekingChapterTimer = 0;
        m_seekingChapter.reset();
        findAndSetCurrentChapter(-1);
    });
}

void PlaybackChapterTracker::findAndSetCurrentChapter(double seconds) {
    if (seconds < 0)
        seconds = m_currentTime();
    // A held chapter wins over the time: with a start of 600 and a seek landing at 599.8, the
    // search would give the chapter before.
    if (m_seekingChapter) {
        const int index = int(m_chapters.indexOf(*m_seekingChapter));
        if (index >= 0) {
            setCurrentChapter(index);
            return;
        }
    }
    if (!m_chapterListLoaded)
        return;
    // Starts must ascend, as the search ends at the first later one: with 0, 60 and 300, 75
    // seconds gives index 1. Before the first start it stays -1.
    int index = -1;
    for (size_t i = 0; i < m_chapterTimesIdx.size() && seconds >= double(m_chapterTimesIdx[i]); ++i)
        index = int(i);
    setCurrentChapter(index);
}

void PlaybackChapterTracker::findAndSetCurrentArtwork() {
    const double seconds = m_currentTime();
    int index = -1;
    for (size_t i = 0; i < m_artworkTimesIdx.size() && seconds >= double(m_artworkTimesIdx[i]); ++i)
        index = int(i);
    setCurrentArtwork(index);
}

void PlaybackChapterTracker::setCurrentChapter(int index) {
    if (m_currentChapter == index)
        return;
    m_currentChapter = index;
    Q_EMIT currentChapterChanged();
}

void PlaybackChapterTracker::setCurrentArtwork(int index) {
    if (m_currentArtwork == index)
        return;
    m_currentArtwork = index;
    Q_EMIT currentArtworkChanged();
}
