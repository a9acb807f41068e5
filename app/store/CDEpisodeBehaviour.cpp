// What every view and manager needs of a stored episode: a clean title, cleaned show notes and
// their links, the enclosure to use, chapters in order, and setters that keep the feed's cached
// counts honest.
#include "CDEpisode.h"

#include "CDChapter.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "FeedText.h"
#include "HVString.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

void invalidate(CDFeed* feed) {
    if (feed)
        feed->invalidateCounts();
}

} // namespace

void CDEpisode::setConsumed(bool v) {
    setAttributeValue(Consumed, v);
    invalidate(feed());
}

void CDEpisode::setStarred(bool v) {
    setAttributeValue(Starred, v);
    invalidate(feed());
}

void CDEpisode::setArchived(bool v) {
    setAttributeValue(Archived, v);
    invalidate(feed());
}

void CDEpisode::didRestoreThroughUndo() {
    invalidate(feed());
}

void CDEpisode::setFeed(CDFeed* newFeed) {
    CDFeed* former = feed();
    setToOne(Feed, newFeed);
    // Both feeds' counts change when an episode moves.
    if (former != newFeed)
        invalidate(former);
    invalidate(newFeed);
}

QString CDEpisode::cleanTitleUsingFeedTitle(const QString& feedTitle) const {
    return cleanEpisodeTitle(title(), feedTitle);
}

QString CDEpisode::cleanedShowNotes() const {
    // An empty fulltext is still the show notes; only a missing one falls back to the summary.
    QVariant source = attributeValue(Fulltext);
    if (!source.isValid())
        source = attributeValue(Summary);
    if (!source.isValid())
        return {};
    QString notes = source.toString();
    if (notes.isNull())
        notes = QLatin1String("");
    return cleanShowNotes(notes);
}

QList<QVariantMap> CDEpisode::showLinks() const {
    if (m_showLinks)
        return *m_showLinks;
    const QString notes = cleanedShowNotes();
    if (notes.isNull())
        return {};
    thread_local const QRegularExpression linkPattern(QStringLiteral("<a.*?href=\"(.*?)\".*?>(.*?)<\\/"));
    QList<QVariantMap> links;
    QSet<QString> titles;
    for (auto it = linkPattern.globalMatch(notes); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString linkTitle = stringByDecodingHTMLEntities(match.captured(2));
        if (linkTitle.isEmpty() || titles.contains(linkTitle))
            continue;
        titles.insert(linkTitle);
        links << QVariantMap{{QStringLiteral("link"), match.captured(1)},
                             {QStringLiteral("title"), linkTitle}};
    }
    m_showLinks = links;
    return links;
}

QList<CDMedium*> CDEpisode::orderedMedia() const {
    QList<CDMedium*> ordered = media();
    // The set of media has no order of its own; the order they were stored in is stable.
    std::sort(ordered.begin(), ordered.end(),
              [](const CDMedium* a, const CDMedium* b) { return a->primaryKey() < b->primaryKey(); });
    return ordered;
}

CDMedium* CDEpisode::preferedMedium() const {
    const QList<CDMedium*> candidates = orderedMedia();
    if (candidates.isEmpty())
        return nullptr;
    static const QStringList preferredTypes = {QStringLiteral("audio/x-m4a"), QStringLiteral("video/mp4"),
                                               QStringLiteral("video/x-m4v"), QStringLiteral("audio/mpeg")};
    CDMedium* best = nullptr;
    qint64 bestSize = 0;
    for (CDMedium* m : candidates) {
        if (preferredTypes.contains(m->mimeType()) && m->byteSize() > bestSize) {
            best = m;
            bestSize = m->byteSize();
        }
    }
    if (best)
        return best;
    for (CDMedium* m : candidates) {
        const QString type = m->mimeType();
        if (type.contains(QLatin1String("audio"), Qt::CaseInsensitive) ||
            type.contains(QLatin1String("video"), Qt::CaseInsensitive))
            return m;
    }
    CDMedium* any = candidates.first();
    return any->mimeType().startsWith(QLatin1String("image")) ? nullptr : any;
}

QList<CDChapter*> CDEpisode::sortedChapters() const {
    QList<CDChapter*> sorted = chapters();
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CDChapter* a, const CDChapter* b) { return a->index() < b->index(); });
    return sorted;
}

void CDEpisode::willTurnIntoFault() {
    CDBase::willTurnIntoFault();
    m_showLinks.reset();
}
