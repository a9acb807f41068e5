/*
 * Keeps the window's filter bar, the applied filter set and the toolbar's search field in step.
 * Edits in the field reach the bar after a pause, and the bar's change notification brings its
 * query back to the field. The name and saved state live in m_state, which works on the same bar;
 * this class adds the change signal.
 */
#include "BRWindowFilterSets.h"

#include "BRFilterBar.h"
#include "NotificationCenter.h"
#include "UIManager.h"

#include <QLineEdit>
#include <QTimer>

namespace {
constexpr int kFilterSetsSearchDelayMilliseconds = 400;
} // namespace

// m_filterBar is declared before m_state and so is already created when m_state receives it;
// swapping the members would pass an unset pointer.
BRWindowFilterSets::BRWindowFilterSets(QObject* parent)
    : QObject(parent), m_filterBar(new BRFilterBar(this)), m_state(m_filterBar, nullptr) {
    if (!BRFilterBar::mainFilterBar())
        BRFilterBar::setMainFilterBar(m_filterBar);
}

BRWindowFilterSets::~BRWindowFilterSets() {
    // Withdraws only its own bar, so another window's main bar stays registered.
    if (BRFilterBar::mainFilterBar() == m_filterBar)
        BRFilterBar::setMainFilterBar(nullptr);
}

void BRWindowFilterSets::setFilterSetName(const QString& name) {
    // Null and empty names are made the same before the state compares them.
    if (m_state.setFilterSetName(name.isEmpty() ? QString() : name))
        Q_EMIT filterSetNameChanged();
}

void BRWindowFilterSets::restoreUserInterfaceState() {
    const QString before = filterSetName();
    m_state.restoreUserInterfaceState();
    if (filterSetName() != before)
        Q_EMIT filterSetNameChanged();
}

void BRWindowFilterSets::followLists(ArrayController* feeds, const QList<ArrayController*>& episodeLists) {
    m_state.setFeedArrayController(feeds);
    m_state.setEpisodeArrayControllers(episodeLists);
    // Fills in the shared manager only if none was set, so a different one must be set before this
    // call.
    if (!m_state.uiManager())
        m_state.setUIManager(UIManager::sharedManager());
}

void BRWindowFilterSets::bindSearchField(QLineEdit* searchField) {
    // Typing narrows the lists, and a filter set applied or restored shows its query in the field.
    // Like a desktop search field, the search starts once typing pauses (a cleared field at
    // once), so a large library is not searched again for every letter.
    searchField->setText(m_filterBar->searchQuery());
    auto* searchDelay = new QTimer(this);
    searchDelay->setSingleShot(true);
    searchDelay->setInterval(kFilterSetsSearchDelayMilliseconds);
    connect(searchDelay, &QTimer::timeout, this,
            [this, searchField] { m_filterBar->setSearchQuery(searchField->text()); });
    // textEdited reports the user's edits but not setText(), so a query copied into the field does
    // not start another search. Each start() restarts the wait: letters at 0, 200 and 300 ms give
    // one search at 700 ms.
    connect(searchField, &QLineEdit::textEdited, this, [this, searchDelay](const QString& text) {
        if (text.isEmpty()) {
            searchDelay->stop();
            m_filterBar->setSearchQuery(text);
        } else {
            searchDelay->start();
        }
    });
    connect(searchField, &QLineEdit::returnPressed, this, [this, searchField, searchDelay] {
        // Return searches at once; without the stop, the pending timer would set the query a
        // second time.
        searchDelay->stop();
        m_filterBar->setSearchQuery(searchField->text());
    });
    NotificationCenter::defaultCenter().addObserver(
        this, BRFilterBar::DidChangeFilterNotification, [this, searchField](const Notification& n) {
            // Equal text is left alone, since setText() would move the cursor while the user
            // types.
            if (n.object == m_filterBar && searchField->text() != m_filterBar->searchQuery())
                searchField->setText(m_filterBar->searchQuery());
        });
}
