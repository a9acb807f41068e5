/*
 * Moves filter state between a view filter set, the live filter bar with the list controllers, and
 * the stored settings. Applying a set writes the bar first and rearranges the lists afterwards, so
 * they are rebuilt under the new conditions; currentSet reads the same fields back for saving.
 * Restoring a named set looks it up again among the predefined ones, while an unnamed or autosaved
 * one is applied from its stored values. The bar, the manager and the controllers are held weakly,
 * and a step whose object is gone is skipped.
 */
#include "BRWindowFilterState.h"

#include "ArrayController.h"
#include "BRFilterBar.h"
#include "Localization.h"
#include "MainWindowSettings.h"
#include "UIManager.h"

namespace {
const QString kDefaultSet = QStringLiteral("default");
const QString kAutosaved = QStringLiteral("autosaved");
} // namespace

BRWindowFilterState::BRWindowFilterState(BRFilterBar* filterBar, UIManager* uiManager)
    : m_filterBar(filterBar), m_uiManager(uiManager) {}

void BRWindowFilterState::setEpisodeArrayControllers(const QList<ArrayController*>& controllers) {
    m_episodeControllers.clear();
    for (ArrayController* c : controllers)
        m_episodeControllers << c;
}

namespace {
// The values are the English texts handed to ls for translation. A new predefined set needs an
// entry here to get a title.
const QHash<QString, QString>& setTitles() {
    static const QHash<QString, QString> titles = {
        {QStringLiteral("unplayed"), QStringLiteral("Unplayed")},
        {QStringLiteral("downloaded"), QStringLiteral("Downloaded")},
        {QStringLiteral("faved"), QStringLiteral("Favorites")},
        {QStringLiteral("last_played"), QStringLiteral("Recently Played")},
        {QStringLiteral("most_recent"), QStringLiteral("Most Recent")},
    };
    return titles;
}
} // namespace

QString BRWindowFilterState::localizedTitleForSetName(const QString& name) {
    const QString title = setTitles().value(name);
    return title.isEmpty() ? QString() : ls(title);
}

// The order follows the hash and is unspecified, so callers must not rely on it.
QStringList BRWindowFilterState::localizedTitles() {
    QStringList titles;
    for (const QString& title : setTitles())
        titles << ls(title);
    return titles;
}

bool BRWindowFilterState::setFilterSetName(const QString& name) {
    // The name starts out null, so clearing it on a new object returns false and applies nothing.
    if (name == m_filterSetName && name.isNull() == m_filterSetName.isNull())
        return false;
    m_filterSetName = name;
    std::optional<BRViewFilterSet> set;
    // The lookup falls back in steps: the named set, then "default", then a blank set with every
    // filter off. An unknown name such as "abc" thus gets the default conditions, yet it stays the
    // current name and the call returns true.
    if (m_uiManager) {
        if (!name.isEmpty())
            set = m_uiManager->predefinedViewFilterSet(name);
        if (!set)
            set = m_uiManager->predefinedViewFilterSet(kDefaultSet);
    }
    applyViewFilterSet(set.value_or(BRViewFilterSet()));
    return true;
}

void BRWindowFilterState::applyViewFilterSet(const BRViewFilterSet& set) {
    if (m_filterBar) {
        m_filterBar->setPlayedFilterApplied(set.playedFilterApplied());
        m_filterBar->setPlayedFilterValue(set.playedFilterValue());
        m_filterBar->setDownloadedFilterApplied(set.downloadedFilterApplied());
        m_filterBar->setFavedFilterApplied(set.favedFilterApplied());
        m_filterBar->setGenreFilterApplied(set.genreFilterApplied());
        m_filterBar->setGenreValue(set.genreValue());
        // This setter posts the change notification, so it comes last, when the other conditions
        // are already in place.
        m_filterBar->setSearchQuery(set.searchQuery());
    }
    if (m_feedController) {
        // The sort order has to be set before the rearrangement below. A set without descriptors
        // keeps the controller's present order.
        if (const auto sort = set.subscriptionsSortDescriptors())
            m_feedController->setSortDescriptors(*sort);
        m_feedController->rearrangeObjects();
    }
    for (const QPointer<ArrayController>& c : std::as_const(m_episodeControllers))
        if (c)
            c->rearrangeObjects();
}

BRViewFilterSet BRWindowFilterState::currentSet() const {
    BRViewFilterSet set;
    if (m_filterBar) {
        set.setPlayedFilterApplied(m_filterBar->playedFilterApplied());
        set.setPlayedFilterValue(m_filterBar->playedFilterValue());
        set.setDownloadedFilterApplied(m_filterBar->downloadedFilterApplied());
        set.setFavedFilterApplied(m_filterBar->favedFilterApplied());
        set.setGenreFilterApplied(m_filterBar->genreFilterApplied());
        set.setGenreValue(m_filterBar->genreValue());
        set.setSearchQuery(m_filterBar->searchQuery());
    }
    // While the controller exists its order is recorded even if empty, so applying this set later
    // sets the order again.
    if (m_feedController)
        set.setSubscriptionsSortDescriptors(m_feedController->sortDescriptors());
    set.setName(m_filterSetName);
    return set;
}

void BRWindowFilterState::saveUserInterfaceState() const {
    MainWindowSettings::setFilterSet(currentSet().archivedData());
}

void BRWindowFilterState::restoreUserInterfaceState() {
    const QByteArray data = MainWindowSettings::filterSet();
    // Nothing has been stored yet, so the bar and the lists stay as they are.
    if (data.isEmpty())
        return;
    const std::optional<BRViewFilterSet> set = BRViewFilterSet::fromArchivedData(data);
    if (!set) {
        // Unreadable state: the default set, with no name.
        m_filterSetName.clear();
        std::optional<BRViewFilterSet> defaults =
            m_uiManager ? m_uiManager->predefinedViewFilterSet(kDefaultSet) : std::nullopt;
        applyViewFilterSet(defaults.value_or(BRViewFilterSet()));
        return;
    }
    // For a named set only the name is used: "unplayed" applies the predefined set of that name,
    // not the values stored with it.
    if (!set->name().isEmpty() && set->name() != kAutosaved)
        setFilterSetName(set->name());
    else
        applyViewFilterSet(*set);
}
