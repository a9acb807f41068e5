#pragma once

#include "Error.h"
#include "ManagedObjectContext.h"
#include "Predicate.h"
#include "SortDescriptor.h"

#include <QAbstractListModel>
#include <QList>
#include <QPointer>
#include <QString>

class ManagedObject;
class ManagedObjectContext;
struct ObjectsChange;

// The model behind a list of stored objects: its content (fetched from a context by entity and
// fetch predicate, or set directly), the arranged objects (the content passed through the filter
// predicate and ordered by the sort descriptors) and a selection that follows the objects
// themselves, not their rows, across every rearrangement. As a list model it offers one row per
// arranged object (ObjectRole gives the object). Main thread only.
class ArrayController : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QList<SortDescriptor> sortDescriptors READ sortDescriptors WRITE setSortDescriptors NOTIFY
                   sortDescriptorsChanged)
public:
    enum Role { ObjectRole = Qt::UserRole + 1 };

    explicit ArrayController(QObject* parent = nullptr);
    ~ArrayController() override;

    // Fetching. With automaticallyPreparesContent the content is fetched again whenever the
    // context announces a change to objects of the entity.
    ManagedObjectContext* managedObjectContext() const { return m_context; }
    void setManagedObjectContext(ManagedObjectContext* context);
    QString entityName() const { return m_entityName; }
    void setEntityName(const QString& name) { m_entityName = name; }
    Predicate fetchPredicate() const { return m_fetchPredicate; }
    void setFetchPredicate(const Predicate& predicate) { m_fetchPredicate = predicate; }
    bool automaticallyPreparesContent() const { return m_preparesContent; }
    void setAutomaticallyPreparesContent(bool on) { m_preparesContent = on; }
    // With it, a change of any arranged object's value rearranges (its order or filter may differ).
    bool automaticallyRearrangesObjects() const { return m_rearrangesObjects; }
    void setAutomaticallyRearrangesObjects(bool on) { m_rearrangesObjects = on; }
    // With it, a non-empty arrangement always has a selection: when the selected objects leave it,
    // the row that followed them (else the one before them), as a list does; the first object when
    // there was none.
    bool avoidsEmptySelection() const { return m_avoidsEmptySelection; }
    void setAvoidsEmptySelection(bool on) { m_avoidsEmptySelection = on; }

    // Replaces the content with what the context holds for the entity and the fetch predicate.
    bool fetch(Error* error = nullptr);

    QList<ManagedObject*> content() const { return m_content; }
    void setContent(const QList<ManagedObject*>& content);

    QList<SortDescriptor> sortDescriptors() const { return m_sortDescriptors; }
    void setSortDescriptors(const QList<SortDescriptor>& descriptors);
    Predicate filterPredicate() const { return m_filterPredicate; }
    void setFilterPredicate(const Predicate& predicate);

    const QList<ManagedObject*>& arrangedObjects() const { return m_arranged; }
    ManagedObject* arrangedObjectAt(int row) const { return m_arranged.value(row); }
    int indexOfArrangedObject(const ManagedObject* object) const;
    // Arranges the content again (filter, then order), keeping the selected objects selected.
    void rearrangeObjects();

    // Ascending row indexes of the selected arranged objects.
    QList<int> selectionIndexes() const;
    bool setSelectionIndexes(const QList<int>& rows);
    // The selected objects in row order.
    QList<ManagedObject*> selectedObjects() const;
    // Selects those of the objects that are arranged; answers whether the selection changed.
    bool setSelectedObjects(const QList<ManagedObject*>& objects);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Rows can be selected and dragged, and edited when the controller is editable.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }
    // DisplayRole shows this key path of the object (none: nothing).
    QString displayKeyPath() const { return m_displayKeyPath; }
    void setDisplayKeyPath(const QString& keyPath) { m_displayKeyPath = keyPath; }

Q_SIGNALS:
    void contentChanged();
    void arrangedObjectsChanged();
    void selectionChanged();
    void sortDescriptorsChanged();

protected:
    // The arrangement of some content: the filter predicate, then the sort descriptors.
    // Subclasses add filters of their own.
    virtual QList<ManagedObject*> arrangeObjects(const QList<ManagedObject*>& objects) const;

private:
    void contextDidChange(const ObjectsChange& change);
    bool concernsEntity(const ManagedObject* object) const;
    // previous: the arrangement before a change, whose rows near a selection that left it give
    // the selection that replaces it.
    void applySelection(QList<ManagedObject*> selection, bool announce,
                        const QList<ManagedObject*>& previous = {});

    bool changeLeavesArrangementAlone(const ObjectsChange& change) const;
    QPointer<ManagedObjectContext> m_context;
    QMetaObject::Connection m_contextConnection;
    QString m_entityName;
    Predicate m_fetchPredicate;
    bool m_preparesContent = false;
    bool m_rearrangesObjects = false;
    bool m_avoidsEmptySelection = false;
    QList<ManagedObject*> m_content;
    QList<SortDescriptor> m_sortDescriptors;
    Predicate m_filterPredicate;
    QList<ManagedObject*> m_arranged;
    QList<ManagedObject*> m_selection; // in row order
    QString m_displayKeyPath;
    bool m_editable = false;
};
