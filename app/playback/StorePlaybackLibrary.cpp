/*
 * Connects playback to the managed object store: it reads and writes episodes, their feeds'
 * settings and their chapters through the shared database manager. Nearly every episode access
 * first passes isUsable, so null, deleted or detached episodes give neutral values on reading and
 * are ignored on writing. The setters change objects in memory terms only as far as their calls
 * go; save is the separate step that asks the manager to save. Undo registration is paused for the
 * last-played date, positions and chapters.
 */
#include "StorePlaybackLibrary.h"

#include "BRManagedObjectContext.h"
#include "CDChapter.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "CDMedium.h"
#include "DatabaseManager.h"
#include "UserDefaults.h"

#include <QPointer>

#include <limits>

namespace {

// Whole seconds as the store keeps them (32 bits); out-of-range values are held at the ends.
qint32 storedSeconds(qint64 seconds) {
    // Clamping comes before the cast: 3000000000 is stored as 2147483647, where a bare cast would
    // turn it negative.
    return qint32(qBound(qint64(std::numeric_limits<qint32>::min()), seconds,
                         qint64(std::numeric_limits<qint32>::max())));
}

} // namespace

BRManagedObjectContext* StorePlaybackLibrary::objectContext() {
    return DatabaseManager::sharedDatabaseManager()->objectContext();
}

bool StorePlaybackLibrary::isUsable(CDEpisode* episode) {
    // The object must still exist for these checks to be made; they recognise a deleted or
    // detached episode, not a dangling pointer.
    return episode && !episode->isDeleted() && episode->managedObjectContext();
}

QString StorePlaybackLibrary::objectHash(CDEpisode* episode) {
    return isUsable(episode) ? episode->objectHash() : QString();
}

QString StorePlaybackLibrary::guid(CDEpisode* episode) {
    return isUsable(episode) ? episode->guid() : QString();
}

qint64 StorePlaybackLibrary::storedPosition(CDEpisode* episode) {
    return isUsable(episode) ? episode->position() : 0;
}

qint64 StorePlaybackLibrary::storedDuration(CDEpisode* episode) {
    return isUsable(episode) ? episode->duration() : 0;
}

void StorePlaybackLibrary::setStoredDuration(CDEpisode* episode, qint64 seconds) {
    if (isUsable(episode))
        episode->setDuration(storedSeconds(seconds));
}

bool StorePlaybackLibrary::isStarred(CDEpisode* episode) {
    return isUsable(episode) && episode->starred();
}

bool StorePlaybackLibrary::hasPlayableMedium(CDEpisode* episode) {
    return isUsable(episode) && episode->preferedMedium() != nullptr;
}

Url StorePlaybackLibrary::mediaURL(CDEpisode* episode) {
    CDMedium* medium = isUsable(episode) ? episode->preferedMedium() : nullptr;
    // An unusable episode and one without a preferred medium both give a default Url, so callers
    // cannot tell them apart.
    return medium ? medium->fileURL() : Url();
}

qint64 StorePlaybackLibrary::feedInteger(CDEpisode* episode, const QString& key) {
    // A null episode is allowed and leads to the user default under the same key, as does an
    // episode without a feed.
    if (CDFeed* feed = isUsable(episode) ? episode->feed() : nullptr)
        return feed->integerForKey(key);
    return UserDefaults::standardUserDefaults().integerForKey(key);
}

bool StorePlaybackLibrary::feedBool(CDEpisode* episode, const QString& key) {
    if (CDFeed* feed = isUsable(episode) ? episode->feed() : nullptr)
        return feed->boolForKey(key);
    return UserDefaults::standardUserDefaults().boolForKey(key);
}

void StorePlaybackLibrary::setLastPlayed(CDEpisode* episode, const QDateTime& date) {
    // The pause is bound to this scope, so the object has to stay alive until the write is done.
    UndoRegistrationPause pause(objectContext());
    if (isUsable(episode))
        episode->setLastPlayed(date);
}

void StorePlaybackLibrary::markFinished(CDEpisode* episode) {
    if (!isUsable(episode))
        return;
    // No undo pause here, unlike in setPosition, so these two changes are left to the normal undo
    // registration.
    episode->setConsumed(true);
    episode->setPosition(0);
}

void StorePlaybackLibrary::setPosition(CDEpisode* episode, qint64 seconds) {
    // Positions are written as playback goes on; Undo is for what the user did.
    UndoRegistrationPause pause(objectContext());
    if (isUsable(episode))
        DatabaseManager::sharedDatabaseManager()->setEpisodePosition(episode, double(seconds));
}

void StorePlaybackLibrary::save(bool sync) {
    DatabaseManager::sharedDatabaseManager()->saveAndSync(sync);
}

CDEpisode* StorePlaybackLibrary::episodeWithObjectHash(const QString& hash) {
    return DatabaseManager::sharedDatabaseManager()->episodeWithObjectHash(hash);
}

bool StorePlaybackLibrary::hasStoredChapters(CDEpisode* episode) {
    return isUsable(episode) && !episode->chapters().isEmpty();
}

void StorePlaybackLibrary::storeChapters(CDEpisode* episode, const QList<PlaybackChapter>& chapters,
                                         double trackDuration) {
    BRManagedObjectContext* context = objectContext();
    // The new chapters are inserted into the shared context and then linked to the episode, so an
    // episode from another context is turned away: related objects must belong to the same one.
    if (!context || !isUsable(episode) || episode->managedObjectContext() != context)
        return;
    UndoRegistrationPause pause(context);
    // Chapters are added without looking for stored ones, so a second call would add a second set
    // numbered from 0 again; hasStoredChapters can be asked beforehand.
    for (int index = 0; index < chapters.size(); ++index) {
        const PlaybackChapter& source = chapters.at(index);
        auto* chapter = context->insert<CDChapter>(QStringLiteral("Chapter"));
        chapter->setIndex(index);
        chapter->setTitle(source.title);
        chapter->setTimecode(source.start);
        // The track's length is passed in because the chapter works out its duration with it.
        chapter->setDuration(source.durationWithTrackDuration(trackDuration));
        chapter->setLinkURL(source.link);
        episode->addChapter(chapter);
    }
}

double StorePlaybackLibrary::chapterTimecode(CDChapter* chapter) {
    // A result of 0 can mean a missing or deleted chapter as well as one that starts at the
    // beginning.
    return chapter && !chapter->isDeleted() ? chapter->timecode() : 0;
}

CDEpisode* StorePlaybackLibrary::episodeFromVariant(const QVariant& value) {
    // The type must match exactly: a variant holding a CDEpisode pointer under its own type is
    // refused, so callers have to wrap it as ManagedObject*. The cast then gives null for other
    // kinds of object.
    if (value.metaType() != QMetaType::fromType<ManagedObject*>())
        return nullptr;
    return dynamic_cast<CDEpisode*>(value.value<ManagedObject*>());
}

void StorePlaybackLibrary::observePositionChanges(QObject* context, std::function<void(CDEpisode*)> handler) {
    BRManagedObjectContext* objects = objectContext();
    if (!objects || !context)
        return;
    // Passing context as the receiver ties the connection to its lifetime, so the handler is not
    // called once it is destroyed. The signal covers all objects and keys of the store's context,
    // hence the filtering by key first and by type second.
    QObject::connect(objects, &ManagedObjectContext::objectValueChanged, context,
                     [handler = std::move(handler)](ManagedObject* object, const QString& key) {
                         if (key != QLatin1String("position"))
                             return;
                         if (auto* episode = dynamic_cast<CDEpisode*>(object))
                             handler(episode);
                     });
}
