/*
 * Carries episodes through a drag as identifiers, not as objects. Writing packs each identifier in
 * its own binary property list and the list of those in another; reading undoes this layer by
 * layer, checks size and type on the way and looks the identifiers up in the given context.
 */
#include "BRPlayerEpisodeDrag.h"

#include "CDEpisode.h"
#include "ManagedObjectContext.h"
#include "PropertyList.h"

#include <QMimeData>
#include <QVariantList>
#include <QVariantMap>

const QString BRPlayerEpisodeDrag::kPasteboardType = QStringLiteral("com.halvenor.brimlet.pasteboard.episode.objectid");

namespace {
const QString kObjectKey = QStringLiteral("objectId");
// Outside data: bounded before it is read.
constexpr qsizetype kMaxItemBytes = 4096;
// 64 MiB, or 67,108,864 bytes; a larger drag is ignored as a whole, while an oversized item loses
// only itself.
constexpr qsizetype kMaxDragBytes = 64 * 1024 * 1024;
} // namespace

void BRPlayerEpisodeDrag::writeEpisodes(const QList<CDEpisode*>& episodes, QMimeData* mimeData) {
    QVariantList items;
    for (CDEpisode* episode : episodes) {
        if (!episode)
            continue;
        QVariantMap item{{kObjectKey, episode->objectID().uriString()}};
        items << PropertyList::toData(item, PropertyList::Format::Binary);
    }
    // Written even when no episode is left, so offersEpisodes can be true while reading gives an
    // empty list.
    mimeData->setData(kPasteboardType, PropertyList::toData(items, PropertyList::Format::Binary));
}

bool BRPlayerEpisodeDrag::offersEpisodes(const QMimeData* mimeData) {
    return mimeData && mimeData->hasFormat(kPasteboardType);
}

QList<CDEpisode*> BRPlayerEpisodeDrag::readEpisodes(const QMimeData* mimeData, ManagedObjectContext* context) {
    QList<CDEpisode*> episodes;
    if (!offersEpisodes(mimeData) || !context)
        return episodes;
    const QByteArray data = mimeData->data(kPasteboardType);
    if (data.size() > kMaxDragBytes)
        return episodes;
    const QVariant root = PropertyList::fromData(data);
    if (root.typeId() != QMetaType::QVariantList)
        return episodes;
    for (const QVariant& entry : root.toList()) {
        // An entry of exactly 4096 bytes still passes; a bad one is skipped and the rest are read.
        if (entry.typeId() != QMetaType::QByteArray || entry.toByteArray().size() > kMaxItemBytes)
            continue;
        const QVariant item = PropertyList::fromData(entry.toByteArray());
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariant uri = item.toMap().value(kObjectKey);
        if (uri.typeId() != QMetaType::QString)
            continue;
        const ObjectID id = context->objectIDForURIRepresentation(uri.toString());
        if (id.isNull())
            continue;
        // The cast drops both a missing object and one of another class. Repeated identifiers are
        // not merged.
        if (auto* episode = dynamic_cast<CDEpisode*>(context->existingObjectWithID(id)))
            episodes << episode;
    }
    return episodes;
}
