/*
 * Writes a dragged feed into a drag's data and reads it back. Writing takes the types from
 * writableTypes() and each value from pasteboardPropertyListForType(), so both must apply the same
 * test for a source URL, or a type would be offered with an empty value. Reading goes through
 * readItems() and accepts the private type only.
 */
#include "BRSubscriptionDragItem.h"

#include "ManagedObjectContext.h"
#include "PasteboardTypes.h"

#include <QMimeData>

const QString BRSubscriptionDragItem::kPasteboardType =
    QStringLiteral("com.halvenor.brimlet.pasteboard.subscription.objectid");

QStringList BRSubscriptionDragItem::writableTypes() const {
    QStringList types{kPasteboardType};
    if (!m_sourceURL.isEmpty())
        types << PasteboardTypes::kURL << PasteboardTypes::kPlainText;
    return types;
}

QString BRSubscriptionDragItem::pasteboardPropertyListForType(const QString& type) const {
    if (type == kPasteboardType)
        return m_objectID.uriString();
    if ((type == PasteboardTypes::kURL || type == PasteboardTypes::kPlainText) && !m_sourceURL.isEmpty())
        return m_sourceURL.absoluteString();
    return {};
}

void BRSubscriptionDragItem::writeToMimeData(QMimeData* data) const {
    for (const QString& type : writableTypes())
        PasteboardTypes::writeString(data, type, pasteboardPropertyListForType(type));
}

std::optional<BRSubscriptionDragItem>
BRSubscriptionDragItem::fromPasteboardPropertyList(const QString& value, const QString& type,
                                                   ManagedObjectContext* context) {
    if (type != kPasteboardType)
        return std::nullopt;
    // Without a context an item is still returned, with a default identifier, so callers have to
    // check the identifier and not just that there is an item.
    BRSubscriptionDragItem item;
    if (context)
        item.m_objectID = context->objectIDForURIRepresentation(value);
    return item;
}

QList<BRSubscriptionDragItem> BRSubscriptionDragItem::readItems(const QMimeData* data,
                                                                ManagedObjectContext* context) {
    QList<BRSubscriptionDragItem> items;
    // One value is read for each readable type, and there is one such type, so the list holds at
    // most one item.
    for (const QString& type : readableTypes())
        if (PasteboardTypes::offers(data, type))
            if (auto item =
                    fromPasteboardPropertyList(PasteboardTypes::stringForType(data, type), type, context))
                items.append(*item);
    return items;
}
