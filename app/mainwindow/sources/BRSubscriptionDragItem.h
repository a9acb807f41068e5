#pragma once

#include "ObjectID.h"
#include "Url.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class ManagedObjectContext;
class QMimeData;

// One dragged feed on the pasteboard: its object identifier in the application's private type,
// and its source URL as a URL and as text for any other receiver. Read back, an item carries the
// identifier only.
class BRSubscriptionDragItem {
public:
    static const QString kPasteboardType; // "com.halvenor.brimlet.pasteboard.subscription.objectid"

    BRSubscriptionDragItem() = default;
    BRSubscriptionDragItem(const ObjectID& objectID, const Url& sourceURL)
        : m_objectID(objectID), m_sourceURL(sourceURL) {}

    ObjectID objectID() const { return m_objectID; }
    Url sourceURL() const { return m_sourceURL; }

    // The private type first, then the URL's types when there is a source URL.
    QStringList writableTypes() const;
    // The value of one type; empty for a type the item does not write.
    QString pasteboardPropertyListForType(const QString& type) const;
    void writeToMimeData(QMimeData* data) const;

    static QStringList readableTypes() { return {kPasteboardType}; }
    // An item from the private type's value: its identifier resolved through the context's store
    // (null when the text names no object of that store). Other types give no item.
    static std::optional<BRSubscriptionDragItem>
    fromPasteboardPropertyList(const QString& value, const QString& type, ManagedObjectContext* context);
    // The items a drag's data holds.
    static QList<BRSubscriptionDragItem> readItems(const QMimeData* data, ManagedObjectContext* context);

private:
    ObjectID m_objectID;
    Url m_sourceURL;
};
