/*
 * Turns a list of stored objects into filtered, ordered rows for a Qt view and keeps the selection
 * attached to the objects while their rows move. Content arrives through fetch or setContent; the
 * content, sort and filter setters all run rearrangeObjects, which resets the model only when the
 * rows differ and then repairs the selection. Change notices from the context enter at
 * contextDidChange, which chooses between a new fetch, a mere rearrangement and nothing.
 * applySelection is the one place that writes m_selection, which is what keeps it in row order.
 */
#include "ArrayController.h"

#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "ObjectsChange.h"

#include <QSet>

#include <algorithm>

namespace {
// Qt 6.4 compares two empty lists with memcmp on null data, which is undefined; empty lists are
// settled before it is asked.
bool sameObjects(const QList<ManagedObject*>& a, const QList<ManagedObject*>& b) {
    return a.size() == b.size() && (a.isEmpty() || a == b);
}
} // namespace

ArrayController::ArrayController(QObject* parent) : QAbstractListModel(parent) {}

ArrayController::~ArrayController() = default;

// The old connection is cut first, so one context at a time drives this controller. Content
// already fetched stays until the next fetch, even when the context becomes null.
void ArrayController::setManagedObjectContext(ManagedObjectContext* context) {
    if (m_context == context)
        return;
    if (m_contextConnection)
        disconnect(m_contextConnection);
    m_context = context;
    if (context)
        m_contextConnection = connect(context, &ManagedObjectContext::objectsDidChange, this,
                                      &ArrayController::contextDidChange);
}

// Without a context or an entity name it answers false and leaves error untouched. A failed fetch
// keeps the old content. The request carries no sort descriptors, because arrangeObjects orders
// the rows anyway.
bool ArrayController::fetch(Error* error) {
    if (!m_context || m_entityName.isEmpty())
        return false;
    Error fetchError;
    const QList<ManagedObject*> objects =
        m_context->executeFetchRequest(FetchRequest(m_entityName, m_fetchPredicate), &fetchError);
    if (fetchError) {
        if (error)
            *error = fetchError;
        return false;
    }
    setContent(objects);
    return true;
}

void ArrayController::setContent(const QList<ManagedObject*>& content) {
    m_content = content;
    rearrangeObjects();
    Q_EMIT contentChanged();
}

void ArrayController::setSortDescriptors(const QList<SortDescriptor>& descriptors) {
    m_sortDescriptors = descriptors;
    rearrangeObjects();
    Q_EMIT sortDescriptorsChanged();
}

void ArrayController::setFilterPredicate(const Predicate& predicate) {
    m_filterPredicate = predicate;
    rearrangeObjects();
}

QList<ManagedObject*> ArrayController::arrangeObjects(const QList<ManagedObject*>& objects) const {
    QList<ManagedObject*> arranged;
    arranged.reserve(objects.size());
    // Deleted objects are dropped even while m_content still lists them, and a null filter lets
    // the rest through.
    for (ManagedObject* object : objects)
        if (!object->isDeleted() && (m_filterPredicate.isNull() || m_filterPredicate.evaluate(object)))
            arranged.append(object);
    SortDescriptor::sort(arranged, m_sortDescriptors);
    return arranged;
}

void ArrayController::rearrangeObjects() {
    // Copied before the reset, since a slot that reacts to the reset may change m_selection.
    const QList<ManagedObject*> selection = m_selection;
    QList<ManagedObject*> arranged = arrangeObjects(m_content);
    if (!sameObjects(arranged, m_arranged)) {
        const QList<ManagedObject*> previous = m_arranged;
        beginResetModel();
        m_arranged = std::move(arranged);
        endResetModel();
        // Runs after the reset so that it matches against the new rows. It stays silent because
        // selectionChanged follows in any case: the same objects may now sit on other rows.
        applySelection(selection, false, previous);
        Q_EMIT arrangedObjectsChanged();
        Q_EMIT selectionChanged();
    } else {
        applySelection(selection, true);
    }
}

int ArrayController::indexOfArrangedObject(const ManagedObject* object) const {
    return int(m_arranged.indexOf(const_cast<ManagedObject*>(object)));
}

void ArrayController::applySelection(QList<ManagedObject*> selection, bool announce,
                                     const QList<ManagedObject*>& previous) {
    // Keeps those of the objects that are still arranged, in row order.
    const QSet<ManagedObject*> wanted(selection.begin(), selection.end());
    QList<ManagedObject*> kept;
    for (ManagedObject* object : m_arranged)
        if (wanted.contains(object))
            kept.append(object);
    if (kept.isEmpty() && m_avoidsEmptySelection && !m_arranged.isEmpty()) {
        // The selection left: its neighbour takes its place, the row after it first.
        qsizetype row = -1;
        // Finds the topmost old row among the objects that were selected. With A B C D before, B
        // and C selected and only A and D left, row is 1; the scan down passes C and takes D. Were
        // only A left, the scan up would take it.
        for (ManagedObject* object : selection)
            if (const qsizetype at = previous.indexOf(object); at >= 0 && (row < 0 || at < row))
                row = at;
        const QSet<ManagedObject*> arranged(m_arranged.begin(), m_arranged.end());
        ManagedObject* neighbour = nullptr;
        if (row >= 0) {
            for (qsizetype i = row + 1; i < previous.size() && !neighbour; ++i)
                if (arranged.contains(previous[i]))
                    neighbour = previous[i];
            for (qsizetype i = row - 1; i >= 0 && !neighbour; --i)
                if (arranged.contains(previous[i]))
                    neighbour = previous[i];
        }
        // Without an old row, as when nothing was selected or no previous arrangement was given,
        // the first object is taken.
        kept.append(neighbour ? neighbour : m_arranged.first());
    }
    // The lists compare in order, so selected objects that swapped rows count as a change too.
    if (sameObjects(kept, m_selection))
        return;
    m_selection = kept;
    if (announce)
        Q_EMIT selectionChanged();
}

QList<int> ArrayController::selectionIndexes() const {
    QList<int> rows;
    for (ManagedObject* object : m_selection)
        rows.append(int(m_arranged.indexOf(object)));
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool ArrayController::setSelectionIndexes(const QList<int>& rows) {
    QList<ManagedObject*> objects;
    for (int row : rows)
        if (ManagedObject* object = m_arranged.value(row))
            objects.append(object);
    return setSelectedObjects(objects);
}

QList<ManagedObject*> ArrayController::selectedObjects() const {
    return m_selection;
}

// An empty list does not clear the selection of a non-empty arrangement when avoidsEmptySelection
// is on: no previous arrangement is passed, so the first row gets selected.
bool ArrayController::setSelectedObjects(const QList<ManagedObject*>& objects) {
    const QList<ManagedObject*> before = m_selection;
    applySelection(objects, true);
    return before != m_selection;
}

int ArrayController::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_arranged.size());
}

QVariant ArrayController::data(const QModelIndex& index, int role) const {
    ManagedObject* object = index.isValid() ? m_arranged.value(index.row()) : nullptr;
    if (!object)
        return {};
    if (role == ObjectRole)
        return QVariant::fromValue(object);
    if (role == Qt::DisplayRole && !m_displayKeyPath.isEmpty())
        return object->valueForKeyPath(m_displayKeyPath);
    return {};
}

Qt::ItemFlags ArrayController::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags =
        Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
    if (m_editable)
        flags |= Qt::ItemIsEditable;
    return flags;
}

// Objects of sub-entities count as well. An unknown entity name or a context without a model
// concerns nothing.
bool ArrayController::concernsEntity(const ManagedObject* object) const {
    if (!m_context || !m_context->model())
        return false;
    const EntityDescription* entity = m_context->model()->entity(m_entityName);
    return entity && object->entity() && object->entity()->isKindOf(entity);
}

// True when the change only updates values the content and its order do not read, so neither a
// new fetch nor a new arrangement could differ. Only this class's own arrangement is known; a
// subclass's may read anything.
bool ArrayController::changeLeavesArrangementAlone(const ObjectsChange& change) const {
    // Compares the exact class, so a subclass needs Q_OBJECT to be told apart here.
    if (metaObject() != &ArrayController::staticMetaObject)
        return false;
    const auto concerns = [this](const ManagedObject* o) { return concernsEntity(o); };
    if (std::any_of(change.inserted.begin(), change.inserted.end(), concerns) ||
        std::any_of(change.deleted.begin(), change.deleted.end(), concerns))
        return false;
    // A key path through a relationship reads other objects too: only plain keys are known.
    QSet<QString> read = m_fetchPredicate.keyPaths() + m_filterPredicate.keyPaths();
    for (const SortDescriptor& d : m_sortDescriptors)
        read.insert(d.key());
    if (std::any_of(read.begin(), read.end(),
                    [](const QString& key) { return key.contains(QLatin1Char('.')); }))
        return false;
    for (const ManagedObject* o : change.updated) {
        if (!concernsEntity(o))
            continue;
        // An updated object with no recorded keys could have changed anywhere, so it counts as
        // touching the arrangement.
        const auto keys = change.changedKeys.constFind(o);
        if (keys == change.changedKeys.cend() || o->isDeleted())
            return false;
        // With a sort on title and no predicates, a change of duration passes here, while a change
        // of title leads to a new fetch.
        for (const QString& key : *keys)
            if (read.contains(key))
                return false;
    }
    return true;
}

void ArrayController::contextDidChange(const ObjectsChange& change) {
    if (change.isEmpty())
        return;
    if (m_preparesContent) {
        const QList<ManagedObject*> objects = change.allObjects();
        if (std::any_of(objects.begin(), objects.end(),
                        [this](const ManagedObject* o) { return concernsEntity(o); })) {
            // fetch rearranges through setContent, so both outcomes return without the
            // rearrangement below. If it fails, the old rows stay.
            if (!changeLeavesArrangementAlone(change))
                fetch();
            return;
        }
    }
    // A change elsewhere (an episode of a feed) may still move a derived value the order reads.
    if (m_rearrangesObjects)
        rearrangeObjects();
}
