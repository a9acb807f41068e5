#pragma once

#include "ObjectID.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

class ManagedObjectContext;
class QMimeData;

// A dragged list: its object's URI as plain text under the list type. Only the lists table writes
// and reads it, and the URI names an object of this user's store.
class BRPlaylistDragItem {
public:
    static const QString kPasteboardType; // "com.halvenor.brimlet.pasteboard.playlist.objectid"

    BRPlaylistDragItem() = default;
    explicit BRPlaylistDragItem(const ObjectID& objectID) : m_objectID(objectID) {}

    ObjectID objectID() const { return m_objectID; }
    void setObjectID(const ObjectID& id) { m_objectID = id; }

    static QStringList writableTypes() { return {kPasteboardType}; }
    static QStringList readableTypes() { return {kPasteboardType}; }
    // The URI's text for the list type; nothing for any other type.
    QByteArray pasteboardPropertyListForType(const QString& type) const;
    // An item for the list type (its identifier null when the text names no list of the context's
    // store); nothing for any other type.
    static std::optional<BRPlaylistDragItem>
    fromPasteboardPropertyList(const QByteArray& data, const QString& type, ManagedObjectContext* context);

    void writeTo(QMimeData* mimeData) const;
    static bool offersList(const QMimeData* mimeData);
    static std::optional<BRPlaylistDragItem> readFrom(const QMimeData* mimeData,
                                                      ManagedObjectContext* context);

private:
    ObjectID m_objectID;
};
