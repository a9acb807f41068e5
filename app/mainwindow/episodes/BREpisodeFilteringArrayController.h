#pragma once

#include "ArrayController.h"
#include "ObjectID.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

class BREpisodeServices;
class BRFilterBar;
class BackgroundKeyFetch;
struct ObjectsChange;
class CDEpisode;
class CDFeed;

// The array controller of every episode table: its own arrangement, then the main filter bar's
// conditions (and, with a feed set, that feed's episodes only), then its sort order again.
// Rearranges itself when the filter bar announces a change.
//
// A search reads every episode's notes, so which saved episodes match the filter bar's conditions
// while a search text applies is asked of the store off the main thread. The rows stay as they
// are until the first answer comes; after that the last answer stands until the one to the
// current conditions arrives, and an answer to conditions since replaced is dropped. Episodes with
// unsaved changes, and those saved since the question was put, are judged in memory.
class BREpisodeFilteringArrayController : public ArrayController {
    Q_OBJECT
public:
    // The download filter asks `services` which episodes are downloaded (none: it keeps none).
    explicit BREpisodeFilteringArrayController(BREpisodeServices* services, QObject* parent = nullptr);
    ~BREpisodeFilteringArrayController() override;

    CDFeed* feed() const { return m_feed; }
    void setFeed(CDFeed* feed);

    // The filter bar whose conditions apply: the one set here, else the main window's.
    BRFilterBar* filterBar() const;
    void setFilterBar(BRFilterBar* filterBar);

    QList<ManagedObject*> episodesByFilteringArray(const QList<ManagedObject*>& episodes) const;

    // True while the store is being asked which episodes match the search.
    bool isSearching() const;

    // Content the store can hand over in a given order (a large smart list): arranging asks it for
    // the content in the controller's order instead of reading every episode's value to sort.
    // An answer of nothing sorts in memory.
    using OrderedContentProvider =
        std::function<std::optional<QList<ManagedObject*>>(const QList<SortDescriptor>& order)>;
    void setOrderedContentProvider(OrderedContentProvider provider) {
        m_orderedContent = std::move(provider);
    }

    // Dragged rows carry one episode drag item each, naming this container (a feed or list).
    void setDragContainer(const ObjectID& container) { m_dragContainer = container; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override {
        return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    }

protected:
    QList<ManagedObject*> arrangeObjects(const QList<ManagedObject*>& objects) const override;

private:
    // Whether the matching of these conditions is asked of the store.
    bool searchesStore(const BRFilterBar* bar) const;
    // The context whose store is asked: the controller's, else its content's.
    ManagedObjectContext* searchContext() const;
    // The store's worker for the context of the content, made ahead of the first search.
    void prepareSearch();
    // Starts asking for the episodes matching the conditions unless that answer is known or coming.
    void searchStore(const Predicate& conditions);
    void contextDidSave(const ObjectsChange& change);

    CDFeed* m_feed = nullptr;
    QPointer<BRFilterBar> m_filterBar;
    ObjectID m_dragContainer;
    OrderedContentProvider m_orderedContent;
    BREpisodeServices* m_services = nullptr;

    BackgroundKeyFetch* m_search = nullptr;
    QPointer<ManagedObjectContext> m_searchContext;
    QString m_searchedConditions; // what the running or last request asked
    QString m_matchedConditions;  // what m_matchedEpisodes answers
    QSet<qint64> m_matchedEpisodes;
    bool m_hasMatches = false;
    bool m_searchUnavailable = false; // the store cannot be asked off the main thread
    quint64 m_saves = 0;
    // Episodes saved with a change the conditions read, with the count of saves then: until an
    // answer asked after that save comes, the store's answer may not know them.
    QHash<const ManagedObject*, quint64> m_savedSinceSearch;
};
