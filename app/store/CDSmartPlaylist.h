#pragma once

#include "CDList.h"

#include "FetchRequest.h"
#include "ObjectsChange.h"

#include <QSet>
#include <QVariantMap>

#include <optional>

class StoreChangeObserver;

// A smart list: a definition dictionary kept as JSON text in `smartPredicate_`.
class CDSmartPlaylist : public CDList {
public:
    enum Attribute { SmartPredicate_ = 3 };

    QString smartPredicate_() const { return stringAttribute(SmartPredicate_); }
    void setSmartPredicate_(const QString& v) { setAttributeValue(SmartPredicate_, v); }

    // The definition decoded from UTF-8 JSON; empty when there is no text or it does not decode.
    QVariantMap smartPredicate() const;
    bool hasSmartPredicate() const;
    // Stores compact JSON; an empty map stores nothing.
    void setSmartPredicate(const QVariantMap& definition);

    // MD5 of the name.
    QString designatedUID() const;

    // ---- smart list behaviour (CDSmartPlaylistBehaviour.cpp) ----

    // A smart list without a definition is not shown.
    bool isVisible() const override;
    // The rule of the list's type; none without a definition, for "downloaded" and for an
    // unknown type (logged).
    std::optional<FetchRequest> episodesFetchRequest() const;
    // Fetched anew on every read; "downloaded" asks the download manager.
    QList<CDEpisode*> sortedEpisodes() override;
    qint64 numberOfEpisodes() override;
    // "sort_key" ("pubDate" when missing), ascending for "oldest_first"; null without a definition.
    SortDescriptor sortDescriptor() const;
    void setSortDescriptor(const SortDescriptor& descriptor);
    // The key paths whose change can change the list's episodes.
    QSet<QString> keyPathesForValuesAffectingObjects() const;
    // Tells observers the episodes may have changed; only on the main thread.
    void notifySortedEpisodesChanged();
    void managedObjectContextObjectsDidChangeNotification(const ObjectsChange& change);
    void cacheManagerDidClearCacheNotification();

    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void willTurnIntoFault() override;
    ~CDSmartPlaylist() override;

private:
    void startObserving();
    void stopObserving();
    bool m_observing = false;
    StoreChangeObserver* m_observer = nullptr;
};
