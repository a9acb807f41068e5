#pragma once

#include "ObjectID.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class ManagedObjectContext;
class QMimeData;

// One dragged episode: its object identifier and where it was dragged from (the feed or the list
// whose table showed it; none from Up Next). On the pasteboard each item is a binary property
// list of a dictionary with the string entries "objectId" and "containerObjectID" (URIs of
// stored objects), each present only when set.
class BREpisodeDragItem {
public:
    static const QString kPasteboardType; // "com.halvenor.brimlet.pasteboard.episode.objectid"

    BREpisodeDragItem() = default;
    BREpisodeDragItem(const ObjectID& objectID, const ObjectID& containerObjectID)
        : m_objectID(objectID), m_containerObjectID(containerObjectID) {}

    ObjectID objectID() const { return m_objectID; }
    void setObjectID(const ObjectID& id) { m_objectID = id; }
    ObjectID containerObjectID() const { return m_containerObjectID; }
    void setContainerObjectID(const ObjectID& id) { m_containerObjectID = id; }

    static QStringList writableTypes() { return {kPasteboardType}; }
    static QStringList readableTypes() { return {kPasteboardType}; }
    // The item's data for the episode type; empty for any other type.
    QByteArray pasteboardPropertyListForType(const QString& type) const;

    // An item from one item's data. Nothing for another type or data that is not a dictionary of
    // the two string entries. A URI that names no object of the context's store, or an object of
    // the wrong kind (an episode; a feed or list as container), leaves that identifier null.
    static std::optional<BREpisodeDragItem>
    fromPasteboardPropertyList(const QByteArray& data, const QString& type, ManagedObjectContext* context);

    // Several items in one drag: the episode type holds an array of the items' data.
    static void writeItems(const QList<BREpisodeDragItem>& items, QMimeData* mimeData);
    static bool offersEpisodes(const QMimeData* mimeData);
    // The readable items of a drag, in order; undecodable entries are skipped.
    static QList<BREpisodeDragItem> readItems(const QMimeData* mimeData, ManagedObjectContext* context);

private:
    ObjectID m_objectID;
    ObjectID m_containerObjectID;
};
