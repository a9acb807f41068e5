#pragma once

#include "SortDescriptor.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// A named snapshot of the main window's filter state: the filter bar's conditions and the sort
// order of the subscriptions list. Its archived form ("set data") is a binary property list with
// a fixed set of keys; reading one checks every value's type and accepts only the sort keys and
// comparisons the subscriptions list offers, since the data may come from a hand-edited file.
class BRViewFilterSet {
public:
    static const QString kArchiveClassName; // "BRViewFilterSet"

    QString name() const { return m_name; }
    void setName(const QString& v) { m_name = v; }
    bool playedFilterApplied() const { return m_playedFilterApplied; }
    void setPlayedFilterApplied(bool v) { m_playedFilterApplied = v; }
    qint64 playedFilterValue() const { return m_playedFilterValue; }
    void setPlayedFilterValue(qint64 v) { m_playedFilterValue = v; }
    bool downloadedFilterApplied() const { return m_downloadedFilterApplied; }
    void setDownloadedFilterApplied(bool v) { m_downloadedFilterApplied = v; }
    bool favedFilterApplied() const { return m_favedFilterApplied; }
    void setFavedFilterApplied(bool v) { m_favedFilterApplied = v; }
    bool genreFilterApplied() const { return m_genreFilterApplied; }
    void setGenreFilterApplied(bool v) { m_genreFilterApplied = v; }
    QString genreValue() const { return m_genreValue; }
    void setGenreValue(const QString& v) { m_genreValue = v; }
    QString searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString& v) { m_searchQuery = v; }
    // Null (absent) and empty differ: a set without sort descriptors leaves the list's order alone.
    std::optional<QList<SortDescriptor>> subscriptionsSortDescriptors() const { return m_sortDescriptors; }
    void setSubscriptionsSortDescriptors(const std::optional<QList<SortDescriptor>>& v) {
        m_sortDescriptors = v;
    }

    QByteArray archivedData() const;
    // The set of some set data; nothing when the data is not a set's archive. Values of the wrong
    // type read as missing (false, 0, none); sort descriptors with a key or comparison outside the
    // allowed ones are dropped.
    static std::optional<BRViewFilterSet> fromArchivedData(const QByteArray& data);

    // The sort keys and comparison names a stored set may name.
    static const QStringList& allowedSortKeys();
    static const QStringList& allowedComparatorNames();

    bool operator==(const BRViewFilterSet& o) const;

private:
    QString m_name;
    bool m_playedFilterApplied = false;
    qint64 m_playedFilterValue = 0;
    bool m_downloadedFilterApplied = false;
    bool m_favedFilterApplied = false;
    bool m_genreFilterApplied = false;
    QString m_genreValue;
    QString m_searchQuery;
    std::optional<QList<SortDescriptor>> m_sortDescriptors;
};
