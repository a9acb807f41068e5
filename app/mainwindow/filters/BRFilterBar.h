#pragma once

#include "Predicate.h"

#include <QObject>
#include <QPointer>
#include <QString>

// The main window's filter conditions: played state, downloaded, starred, genre and a free-text
// search. Changing the search text posts "BRFilterBarDidChangeFilterNotification"; whoever
// changes the other conditions rearranges the lists itself.
class BRFilterBar : public QObject {
    Q_OBJECT
public:
    static const QString DidChangeFilterNotification; // "BRFilterBarDidChangeFilterNotification"

    explicit BRFilterBar(QObject* parent = nullptr);
    ~BRFilterBar() override;

    // The filter bar of the main window, which the lists filter by; null before the window exists.
    static BRFilterBar* mainFilterBar();
    static void setMainFilterBar(BRFilterBar* filterBar);

    bool playedFilterApplied() const { return m_playedFilterApplied; }
    void setPlayedFilterApplied(bool v) { m_playedFilterApplied = v; }
    // 0: unplayed; 1: unplayed and started; anything else adds no condition.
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
    // Posts the change notification when the text (or its absence) differs from the stored one.
    void setSearchQuery(const QString& query);

    // The played, starred and search conditions on episodes joined by AND; null when none
    // applies. The search text is a bound value of the predicate, never part of its text.
    Predicate episodeConditions() const;

private:
    bool m_playedFilterApplied = false;
    qint64 m_playedFilterValue = 0;
    bool m_downloadedFilterApplied = false;
    bool m_favedFilterApplied = false;
    bool m_genreFilterApplied = false;
    QString m_genreValue;
    QString m_searchQuery;
};
