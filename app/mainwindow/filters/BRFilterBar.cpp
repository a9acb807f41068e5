/*
 * Holds the filter conditions and turns the played, starred and search ones into a single
 * predicate on episodes. Setting the search text is the one change here that posts a notification,
 * so a caller that sets several conditions should set the text last. The main bar is kept in a
 * weak pointer, which reads as null once the bar is destroyed.
 */
#include "BRFilterBar.h"

#include "NotificationCenter.h"

const QString BRFilterBar::DidChangeFilterNotification =
    QStringLiteral("BRFilterBarDidChangeFilterNotification");

namespace {
QPointer<BRFilterBar>& mainBar() {
    static QPointer<BRFilterBar> bar;
    return bar;
}
} // namespace

BRFilterBar::BRFilterBar(QObject* parent) : QObject(parent) {}

BRFilterBar::~BRFilterBar() = default;

BRFilterBar* BRFilterBar::mainFilterBar() {
    return mainBar();
}

void BRFilterBar::setMainFilterBar(BRFilterBar* filterBar) {
    mainBar() = filterBar;
}

void BRFilterBar::setSearchQuery(const QString& query) {
    // QString treats null and empty as equal, so the second test is what detects a change from no
    // search to an empty one.
    if (query == m_searchQuery && query.isNull() == m_searchQuery.isNull())
        return;
    m_searchQuery = query;
    NotificationCenter::defaultCenter().post(DidChangeFilterNotification, this);
}

Predicate BRFilterBar::episodeConditions() const {
    QList<Predicate> conditions;
    if (m_playedFilterApplied) {
        if (m_playedFilterValue == 1)
            conditions << Predicate::fromFormat(QStringLiteral("consumed == %@ AND position > %@"),
                                                {false, 0});
        else if (m_playedFilterValue == 0)
            conditions << Predicate::fromFormat(QStringLiteral("consumed == %@"), {false});
    }
    if (m_favedFilterApplied)
        conditions << Predicate::fromFormat(QStringLiteral("starred == %@"), {true});
    if (!m_searchQuery.isEmpty()) {
        const int options = Predicate::CaseInsensitive | Predicate::DiacriticInsensitive;
        QList<Predicate> texts;
        // One key containing the text is enough; the OR group then joins the other conditions as a
        // single operand: starred AND (title OR subtitle OR summary OR fulltext).
        for (const char* key : {"title", "subtitle", "summary", "fulltext"})
            texts << Predicate::compare(QString::fromLatin1(key), Predicate::Operator::Contains,
                                        m_searchQuery, options);
        conditions << Predicate::orPredicate(texts);
    }
    if (conditions.isEmpty())
        return {};
    return conditions.size() == 1 ? conditions.first() : Predicate::andPredicate(conditions);
}
