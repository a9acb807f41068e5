/*
 * Packs dragged episodes into mime data and reads them back. Writing nests two property lists:
 * each item becomes a binary dictionary, and the array of those byte blocks is serialized again
 * under the one pasteboard type. Reading unwraps the layers in the opposite order and checks size,
 * type and keys before a URI is resolved in the given context.
 */
#include "BREpisodeDragItem.h"

#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "PropertyList.h"

#include <QMimeData>
#include <QVariantList>
#include <QVariantMap>

const QString BREpisodeDragItem::kPasteboardType =
    QStringLiteral("com.halvenor.brimlet.pasteboard.episode.objectid");

namespace {
const QString kObjectKey = QStringLiteral("objectId");
const QString kContainerKey = QStringLiteral("containerObjectID");
// The byte limits are tested before parsing, so larger data never reaches the property list
// reader: 4096 bytes for one item and 67108864 for a whole drag.
constexpr qsizetype kMaxItemBytes = 4096;
constexpr qsizetype kMaxDragBytes = 64 * 1024 * 1024;
constexpr qsizetype kMaxItems = 200000;

// One matching name is enough, and a name the model does not know is passed over. The context is
// used unchecked, so callers must rule out null first.
bool isKindOf(const ObjectID& id, ManagedObjectContext* context, const QStringList& entityNames) {
    if (id.isNull() || !id.entity())
        return false;
    for (const QString& name : entityNames)
        if (const EntityDescription* entity = context->model()->entity(name);
            entity && id.entity()->isKindOf(entity))
            return true;
    return false;
}

// An object of the wrong kind becomes a null identifier instead of an error, so the rest of the
// item survives.
ObjectID resolve(const QString& uri, ManagedObjectContext* context, const QStringList& entityNames) {
    const ObjectID id = context->objectIDForURIRepresentation(uri);
    return isKindOf(id, context, entityNames) ? id : ObjectID();
}
} // namespace

QByteArray BREpisodeDragItem::pasteboardPropertyListForType(const QString& type) const {
    if (type != kPasteboardType)
        return {};
    QVariantMap map;
    if (!m_objectID.isNull())
        map.insert(kObjectKey, m_objectID.uriString());
    if (!m_containerObjectID.isNull())
        map.insert(kContainerKey, m_containerObjectID.uriString());
    return PropertyList::toData(map, PropertyList::Format::Binary);
}

std::optional<BREpisodeDragItem>
BREpisodeDragItem::fromPasteboardPropertyList(const QByteArray& data, const QString& type,
                                              ManagedObjectContext* context) {
    if (type != kPasteboardType || data.isEmpty() || data.size() > kMaxItemBytes)
        return std::nullopt;
    const QVariant root = PropertyList::fromData(data);
    if (root.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = root.toMap();
    // One unknown key or non-string value rejects the whole item. Both keys are optional, so an
    // empty dictionary passes and gives an item with two null identifiers.
    for (auto it = map.begin(); it != map.end(); ++it)
        if ((it.key() != kObjectKey && it.key() != kContainerKey) ||
            it.value().typeId() != QMetaType::QString)
            return std::nullopt;

    BREpisodeDragItem item;
    // The data's form has been checked by now, but without a context no URI can be resolved, so
    // both identifiers stay null.
    if (!context)
        return item;
    if (map.contains(kObjectKey))
        item.m_objectID = resolve(map.value(kObjectKey).toString(), context, {QStringLiteral("Episode")});
    if (map.contains(kContainerKey))
        item.m_containerObjectID = resolve(map.value(kContainerKey).toString(), context,
                                           {QStringLiteral("Feed"), QStringLiteral("List")});
    return item;
}

void BREpisodeDragItem::writeItems(const QList<BREpisodeDragItem>& items, QMimeData* mimeData) {
    QVariantList list;
    // Each entry is a finished byte block, not a nested dictionary; readItems expects exactly that
    // and skips entries of another type.
    for (const BREpisodeDragItem& item : items)
        list << item.pasteboardPropertyListForType(kPasteboardType);
    mimeData->setData(kPasteboardType, PropertyList::toData(list, PropertyList::Format::Binary));
}

bool BREpisodeDragItem::offersEpisodes(const QMimeData* mimeData) {
    return mimeData && mimeData->hasFormat(kPasteboardType);
}

QList<BREpisodeDragItem> BREpisodeDragItem::readItems(const QMimeData* mimeData,
                                                      ManagedObjectContext* context) {
    QList<BREpisodeDragItem> items;
    if (!offersEpisodes(mimeData))
        return items;
    const QByteArray data = mimeData->data(kPasteboardType);
    if (data.size() > kMaxDragBytes)
        return items;
    const QVariant root = PropertyList::fromData(data);
    if (root.typeId() != QMetaType::QVariantList)
        return items;
    const QVariantList list = root.toList();
    for (const QVariant& entry : list) {
        // The limit counts accepted items, so skipped entries do not use it up. Items read before
        // it is reached are kept.
        if (items.size() >= kMaxItems)
            break;
        if (entry.typeId() != QMetaType::QByteArray)
            continue;
        if (auto item = fromPasteboardPropertyList(entry.toByteArray(), kPasteboardType, context))
            items << *item;
    }
    return items;
}
