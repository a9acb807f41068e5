#pragma once

#include "ArrayController.h"
#include "ObjectID.h"

#include <QPointer>

#include <functional>
#include <optional>

class BRFilterBar;
class CDEpisode;
class CDFeed;

// The array controller of every episode table: its own arrangement, then the main filter bar's
// conditions (and, with a feed set, that feed's episodes only), then its sort order again.
// Rearranges itself when the filter bar announces a change.
class BREpisodeFilteringArrayController : public ArrayController {
    Q_OBJECT
public:
    explicit BREpisodeFilteringArrayController(QObject* parent = nullptr);
    ~BREpisodeFilteringArrayController() override;

    CDFeed* feed() const { return m_feed; }
    void setFeed(CDFeed* feed);

    // The filter bar whose conditions apply: the one set here, else the main window's.
    BRFilterBar* filterBar() const;
    void setFilterBar(BRFilterBar* filterBar);

    QList<ManagedObject*> episodesByFilteringArray(const QList<ManagedObject*>& episodes) const;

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
    CDFeed* m_feed = nullptr;
    QPointer<BRFilterBar> m_filterBar;
    ObjectID m_dragContainer;
    OrderedContentProvider m_orderedContent;
};
