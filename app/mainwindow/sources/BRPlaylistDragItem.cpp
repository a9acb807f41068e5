/*
 * Carries one list through a drag as UTF-8 text of its object URI, and turns that text back into
 * an identifier on the drop side. Writing and reading both go through the conversion pair for the
 * one type, so the two ends of a drag agree on the format.
 */
#include "BRPlaylistDragItem.h"

#include "ManagedObjectContext.h"
#include "ObjectModel.h"

#include <QMimeData>

const QString BRPlaylistDragItem::kPasteboardType =
    QStringLiteral("com.halvenor.brimlet.pasteboard.playlist.objectid");

QByteArray BRPlaylistDragItem::pasteboardPropertyListForType(const QString& type) const {
    if (type != kPasteboardType || m_objectID.isNull())
        return {};
    return m_objectID.uriString().toUtf8();
}

std::optional<BRPlaylistDragItem>
BRPlaylistDragItem::fromPasteboardPropertyList(const QByteArray& data, const QString& type,
                                               ManagedObjectContext* context) {
    if (type != kPasteboardType)
        return std::nullopt;
    BRPlaylistDragItem item;
    // Without a model the text cannot be checked, so the item keeps its null identifier; an empty
    // optional is kept for a wrong type.
    if (!context || !context->model())
        return item;
    const ObjectID id = context->objectIDForURIRepresentation(QString::fromUtf8(data));
    const EntityDescription* lists = context->model()->entity(QStringLiteral("List"));
    // Subentities of List pass too, while the URI of, say, an episode leaves the identifier null.
    if (!id.isNull() && lists && id.entity() && id.entity()->isKindOf(lists))
        item.setObjectID(id);
    return item;
}

void BRPlaylistDragItem::writeTo(QMimeData* mimeData) const {
    if (mimeData)
        mimeData->setData(kPasteboardType, pasteboardPropertyListForType(kPasteboardType));
}

bool BRPlaylistDragItem::offersList(const QMimeData* mimeData) {
    return mimeData && mimeData->hasFormat(kPasteboardType);
}

std::optional<BRPlaylistDragItem> BRPlaylistDragItem::readFrom(const QMimeData* mimeData,
                                                               ManagedObjectContext* context) {
    if (!offersList(mimeData))
        return std::nullopt;
    return fromPasteboardPropertyList(mimeData->data(kPasteboardType), kPasteboardType, context);
}
