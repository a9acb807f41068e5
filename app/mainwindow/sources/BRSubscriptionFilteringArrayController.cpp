/*
 * Narrows the pane's feeds to those passing the filters, then leaves the ordering to
 * ArrayController. When arrangeObjects() meets conditions not asked yet, it starts searchStore(),
 * whose answer comes later in a callback that stores the matching feeds and rearranges again.
 * m_searchedConditions names the last question and m_matchedConditions the one the stored feeds
 * answer; the two differ while a new answer is awaited.
 */
#include "BRSubscriptionFilteringArrayController.h"

#include "BRFeedFilter.h"
#include "BRFilterBar.h"
#include "BackgroundKeyFetch.h"
#include "FetchRequest.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"

#include <algorithm>

const QString BRSubscriptionFilteringArrayController::kFilterDidChangeNotification =
    QStringLiteral("BRFilterBarDidChangeFilterNotification");

BRSubscriptionFilteringArrayController::BRSubscriptionFilteringArrayController(BREpisodeServices* services,
                                                                               QObject* parent)
    : ArrayController(parent), m_services(services) {
    NotificationCenter::defaultCenter().addObserver(
        this, kFilterDidChangeNotification, [this](const Notification&) {
            const BRFilterBar* filterBar = BRFilterBar::mainFilterBar();
            // With a filter provider, no filter bar or no context, the conditions stay null and
            // the list is rearranged directly, without a search.
            const Predicate conditions = !m_filterProvider && filterBar && managedObjectContext()
                                             ? filterBar->episodeConditions()
                                             : Predicate();
            if (!conditions.isNull())
                searchStore(conditions, false); // rearranges when the answer comes
            else
                rearrangeObjects();
        });
}

BRSubscriptionFilteringArrayController::~BRSubscriptionFilteringArrayController() {
    // The observer's handler captures this object, so it must not outlive it.
    NotificationCenter::defaultCenter().removeObserver(this);
}

bool BRSubscriptionFilteringArrayController::isSearching() const {
    return m_search && m_search->isRunning();
}

void BRSubscriptionFilteringArrayController::prepareSearch() {
    ManagedObjectContext* context = managedObjectContext();
    // Called on many passes, but the worker and the save connection are made once, on the first
    // call that finds a context.
    if (!m_search && context) {
        m_search = new BackgroundKeyFetch(context, this);
        m_search->prepare(); // ahead of the first search
        // What is saved may match differently: ask again while conditions apply.
        m_saveConnection = connect(context, &ManagedObjectContext::didSave, this, [this] {
            const BRFilterBar* filterBar = BRFilterBar::mainFilterBar();
            const Predicate current =
                !m_filterProvider && filterBar ? filterBar->episodeConditions() : Predicate();
            if (!current.isNull()) {
                searchStore(current, true);
            } else {
                // An answer kept for conditions no longer applied may no longer be right.
                m_searchedConditions.clear();
                // With both texts empty and no matches held, putting the same conditions back asks
                // the store anew instead of reusing an answer from before the save.
                m_matchedConditions.clear();
                m_hasMatches = false;
            }
        });
    }
}

// Callers make sure of a context first, since prepareSearch() makes no worker without one. Passing
// true for again skips the test for a known or coming answer, which a save needs because the
// conditions' text has not changed.
void BRSubscriptionFilteringArrayController::searchStore(const Predicate& conditions, bool again) {
    const QString text = conditions.toString();
    if (m_searchUnavailable) {
        rearrangeObjects();
        return;
    }
    // Asking for A again while A runs starts nothing, and once A is answered it only rearranges.
    // Going from A to B and back to A before B's answer asks for A again, because the last
    // question was then B.
    if (!again && text == m_searchedConditions &&
        (isSearching() || (m_hasMatches && text == m_matchedConditions))) {
        if (!isSearching())
            rearrangeObjects(); // the answer is known
        return;
    }
    prepareSearch();
    // Recorded before the search starts, because the rearranging in the callback compares its
    // conditions with this text; a mismatch there would start another search.
    m_searchedConditions = text;
    FetchRequest request(QStringLiteral("Episode"), conditions);
    request.setIncludesSubentities(false);
    const bool started =
        m_search->start(request, QStringLiteral("feed"), [this, text](const QSet<qint64>& keys, bool ok) {
            m_matchedConditions = text;
            // The empty set counts as an answer too, so a failed search is not repeated for the
            // same conditions until something is saved.
            m_matchedFeeds = ok ? keys : QSet<qint64>(); // a failed search lets no feed pass
            m_hasMatches = true;
            rearrangeObjects();
        });
    if (!started) {
        // The flag is raised before rearranging, so that pass already drops the conditions and
        // filters without a stored answer.
        m_searchUnavailable = true; // these conditions are asked in place from now on
        m_hasMatches = false;
        rearrangeObjects();
    }
}

QList<ManagedObject*>
BRSubscriptionFilteringArrayController::arrangeObjects(const QList<ManagedObject*>& objects) const {
    QList<ManagedObject*> candidates = objects;
    const bool holdsUnsaved =
        std::any_of(objects.begin(), objects.end(), [](const ManagedObject* o) { return o->isInserted(); });
    // A provider's predicate is evaluated on each feed in place, with no search; a null predicate
    // leaves all the feeds in.
    if (m_filterProvider && !holdsUnsaved) {
        const Predicate filter = m_filterProvider();
        if (!filter.isNull())
            candidates.removeIf([&filter](const ManagedObject* o) { return !filter.evaluate(o); });
    } else if (const BRFilterBar* filterBar = BRFilterBar::mainFilterBar();
               filterBar && managedObjectContext()) {
        if (!m_filterProvider)
            const_cast<BRSubscriptionFilteringArrayController*>(this)->prepareSearch();
        // Null conditions keep the code below from starting a search or using a stored answer;
        // content with an unsaved feed takes that way.
        Predicate conditions =
            holdsUnsaved || m_filterProvider ? Predicate() : filterBar->episodeConditions();
        if (m_searchUnavailable)
            conditions = Predicate();
        // This method is const but starting a search changes members, hence the cast.
        if (!conditions.isNull() && conditions.toString() != m_searchedConditions)
            const_cast<BRSubscriptionFilteringArrayController*>(this)->searchStore(conditions, false);
        if (!conditions.isNull() && m_hasMatches) {
            // The last answer stands until the one to these conditions arrives.
            candidates = BRFeedFilter::feedsByFilteringArray(candidates, filterBar, managedObjectContext(),
                                                             m_services, &m_matchedFeeds);
        } else if (!conditions.isNull() && isSearching()) {
            // No answer yet: the list stays as it is.
            const QList<ManagedObject*>& shown = arrangedObjects();
            // Until the first answer, a feed that left the content disappears, while one that
            // joined it waits for the answer before it shows.
            const QSet<ManagedObject*> listed(shown.begin(), shown.end());
            candidates.removeIf([&listed](ManagedObject* o) { return !listed.contains(o); });
        } else {
            candidates = BRFeedFilter::feedsByFilteringArray(candidates, filterBar, managedObjectContext(),
                                                             m_services);
        }
    }
    return ArrayController::arrangeObjects(candidates);
}
