/*
 * Converts a filter set to a binary property list and back. Writing leaves out null strings and
 * absent sort descriptors, so their absence survives the round trip. Reading refuses data as a
 * whole only when it is not a dictionary with the expected class name; after that, a bad value
 * costs only itself, because the typed helpers replace it with a default and the lists of allowed
 * names filter the sort descriptors.
 */
#include "BRViewFilterSet.h"

#include "PropertyList.h"

#include <QVariantList>
#include <QVariantMap>

const QString BRViewFilterSet::kArchiveClassName = QStringLiteral("BRViewFilterSet");

namespace {
const QString kClassKey = QStringLiteral("$class");
const QString kSortKey = QStringLiteral("key");
const QString kSortAscending = QStringLiteral("ascending");
const QString kSortSelector = QStringLiteral("selector");
// Counts accepted descriptors and is applied on reading only; archivedData writes as many as the
// set holds.
constexpr int kMaxSortDescriptors = 16;
constexpr qsizetype kMaxStringLength = 4096;

// No conversion takes place: an integer 1 stored under the key reads as false.
bool boolValue(const QVariantMap& map, const QString& key) {
    const QVariant v = map.value(key);
    return v.typeId() == QMetaType::Bool ? v.toBool() : false;
}

// Accepts the integer types a decoded number may have; a string such as "1" or a floating-point
// number gives 0.
qint64 intValue(const QVariantMap& map, const QString& key) {
    const QVariant v = map.value(key);
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
        return v.toLongLong();
    default:
        return 0;
    }
}

QString stringValue(const QVariantMap& map, const QString& key) {
    const QVariant v = map.value(key);
    if (v.typeId() != QMetaType::QString)
        return {};
    const QString s = v.toString();
    // An overlong string is dropped whole, not cut: 4096 UTF-16 units pass, 4097 read as null.
    return s.size() <= kMaxStringLength ? s : QString();
}
} // namespace

// A descriptor whose key is not listed here can be archived but is lost on reading, so a new
// sortable key has to be added to this list.
const QStringList& BRViewFilterSet::allowedSortKeys() {
    static const QStringList keys = {
        QStringLiteral("title"),           QStringLiteral("episodesCount"), QStringLiteral("unplayedCount"),
        QStringLiteral("downloadedCount"), QStringLiteral("starredCount"),  QStringLiteral("lastPlayed"),
        QStringLiteral("lastPubDate"),     QStringLiteral("rank"),          QStringLiteral("orderNum"),
    };
    return keys;
}

// Names are matched exactly, including case and the trailing colon.
const QStringList& BRViewFilterSet::allowedComparatorNames() {
    static const QStringList names = {
        QStringLiteral("compare:"),
        QStringLiteral("caseInsensitiveCompare:"),
        QStringLiteral("localizedCaseInsensitiveCompare:"),
        QStringLiteral("localizedStandardCompare:"),
        QStringLiteral("naturalCaseInsensitiveCompare:"),
    };
    return names;
}

QByteArray BRViewFilterSet::archivedData() const {
    QVariantMap map;
    map.insert(kClassKey, kArchiveClassName);
    map.insert(QStringLiteral("playedFilterApplied"), m_playedFilterApplied);
    map.insert(QStringLiteral("playedFilterValue"), m_playedFilterValue);
    map.insert(QStringLiteral("downloadedFilterApplied"), m_downloadedFilterApplied);
    map.insert(QStringLiteral("favedFilterApplied"), m_favedFilterApplied);
    map.insert(QStringLiteral("genreFilterApplied"), m_genreFilterApplied);
    // An empty string is written and a null one is not, so fromArchivedData can give back the same
    // distinction.
    if (!m_genreValue.isNull())
        map.insert(QStringLiteral("genreValue"), m_genreValue);
    if (!m_searchQuery.isNull())
        map.insert(QStringLiteral("searchQuery"), m_searchQuery);
    // An empty list is still written; it means something other than an absent one.
    if (m_sortDescriptors) {
        QVariantList list;
        for (const SortDescriptor& d : *m_sortDescriptors) {
            QVariantMap entry{{kSortKey, d.key()}, {kSortAscending, d.ascending()}};
            // Without this entry the reader builds a plain descriptor, which is what an empty
            // comparator name stands for.
            if (!d.comparatorName().isEmpty())
                entry.insert(kSortSelector, d.comparatorName());
            list << entry;
        }
        map.insert(QStringLiteral("subscriptionsSortDescriptors"), list);
    }
    if (!m_name.isNull())
        map.insert(QStringLiteral("name"), m_name);
    return PropertyList::toData(map, PropertyList::Format::Binary);
}

std::optional<BRViewFilterSet> BRViewFilterSet::fromArchivedData(const QByteArray& data) {
    if (data.isEmpty())
        return std::nullopt;
    const QVariant root = PropertyList::fromData(data);
    if (root.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = root.toMap();
    // A missing or non-string class entry reads as null, which differs from the expected name, so
    // it is refused here too.
    if (stringValue(map, kClassKey) != kArchiveClassName)
        return std::nullopt;

    BRViewFilterSet set;
    set.m_playedFilterApplied = boolValue(map, QStringLiteral("playedFilterApplied"));
    set.m_playedFilterValue = intValue(map, QStringLiteral("playedFilterValue"));
    set.m_downloadedFilterApplied = boolValue(map, QStringLiteral("downloadedFilterApplied"));
    set.m_favedFilterApplied = boolValue(map, QStringLiteral("favedFilterApplied"));
    set.m_genreFilterApplied = boolValue(map, QStringLiteral("genreFilterApplied"));
    set.m_genreValue = stringValue(map, QStringLiteral("genreValue"));
    set.m_searchQuery = stringValue(map, QStringLiteral("searchQuery"));
    set.m_name = stringValue(map, QStringLiteral("name"));

    const QVariant sort = map.value(QStringLiteral("subscriptionsSortDescriptors"));
    if (sort.typeId() == QMetaType::QVariantList) {
        QList<SortDescriptor> descriptors;
        // Rejected entries do not use up the limit: three bad entries followed by sixteen good
        // ones still give sixteen descriptors.
        for (const QVariant& e : sort.toList()) {
            if (descriptors.size() >= kMaxSortDescriptors || e.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap entry = e.toMap();
            const QString key = stringValue(entry, kSortKey);
            if (!allowedSortKeys().contains(key))
                continue;
            const QVariant ascending = entry.value(kSortAscending);
            // A missing or mistyped direction means ascending; boolValue would have made it
            // descending.
            const bool asc = ascending.typeId() == QMetaType::Bool ? ascending.toBool() : true;
            const QString selector = stringValue(entry, kSortSelector);
            // A selector that is missing, mistyped or too long reads as empty and gives a plain
            // descriptor, while a readable name outside the allowed ones drops the whole
            // descriptor.
            if (selector.isEmpty())
                descriptors << SortDescriptor(key, asc);
            else if (allowedComparatorNames().contains(selector))
                descriptors << SortDescriptor::withComparator(key, asc, selector);
        }
        // Set even when every entry was dropped, so the result then has an empty sort order, not
        // an absent one.
        set.m_sortDescriptors = descriptors;
    }
    return set;
}

// The name counts as well, so two sets with the same conditions but different names are unequal.
// Null and empty strings compare equal here, but absent and empty sort descriptors do not.
bool BRViewFilterSet::operator==(const BRViewFilterSet& o) const {
    return m_name == o.m_name && m_playedFilterApplied == o.m_playedFilterApplied &&
           m_playedFilterValue == o.m_playedFilterValue &&
           m_downloadedFilterApplied == o.m_downloadedFilterApplied &&
           m_favedFilterApplied == o.m_favedFilterApplied && m_genreFilterApplied == o.m_genreFilterApplied &&
           m_genreValue == o.m_genreValue && m_searchQuery == o.m_searchQuery &&
           m_sortDescriptors == o.m_sortDescriptors;
}
