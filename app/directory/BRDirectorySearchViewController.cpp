/*
 * Searches the iTunes store for podcasts and lists what it finds. Scope and term are read from the
 * settings when the view loads and written back when the scope changes or a search starts.
 * runSearch() makes a new store client for each search; m_store holds the one whose answer is
 * wanted, and answers from another are ignored. Results are recast as directory entries for the
 * list model, from which a selected row opens its information page and a context menu command
 * subscribes to its feed, with an activity shown meanwhile.
 */
#include "BRDirectorySearchViewController.h"

#include "BRActivity.h"
#include "BRActivityManager.h"
#include "BRDirectoryInfoViewController.h"
#include "BRDirectoryItem.h"
#include "BRDirectoryItemsModel.h"
#include "BRDirectoryListViewController.h"
#include "BRPagedFeedParser.h"
#include "CDFeed.h"
#include "DatabaseManager.h"
#include "DirectorySettings.h"
#include "HVTableView.h"
#include "Localization.h"
#include "SubscriptionManager.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QStyle>
#include <QVBoxLayout>

namespace {} // namespace

BRDirectorySearchViewController::BRDirectorySearchViewController(QWidget* parent) : BRDirectoryPage(parent) {}

BRDirectorySearchViewController* BRDirectorySearchViewController::viewController(QWidget* parent) {
    return new BRDirectorySearchViewController(parent);
}

// The client was given this page as the receiver of its answers, so a search under way has to be
// cancelled before the page goes.
BRDirectorySearchViewController::~BRDirectorySearchViewController() {
    if (m_store)
        m_store->cancelStoreSearch();
}

QString BRDirectorySearchViewController::placeholderForScope(const QString& scope) {
    if (scope == QLatin1String("titleTerm"))
        return ls(QStringLiteral("Search Podcast Title"));
    if (scope == QLatin1String("artistTerm"))
        return ls(QStringLiteral("Search Podcast Author"));
    if (scope == QLatin1String("descriptionTerm"))
        return ls(QStringLiteral("Search Podcast Description"));
    return {};
}

// Only fills in the term; no search starts. Setting an equal text again would move the cursor in
// the field, hence the comparison.
void BRDirectorySearchViewController::setQuery(const QString& query) {
    m_query = query;
    if (m_searchField && m_searchField->text() != query)
        m_searchField->setText(query);
}

void BRDirectorySearchViewController::loadView() {
    setNavigationButtonHidden(true);
    m_scope = DirectorySettings::searchScope();
    m_query = DirectorySettings::searchTerm();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 0);
    m_searchField = new QLineEdit(this);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setText(m_query);
    m_searchField->setPlaceholderText(searchPlaceholder());
    // The scope menu hangs on the field's search icon (an arrow where the desktop has no such icon).
    QIcon scopeIcon = QIcon::fromTheme(QStringLiteral("edit-find"));
    if (scopeIcon.isNull())
        scopeIcon = style()->standardIcon(QStyle::SP_ArrowDown);
    QAction* scopeAction = m_searchField->addAction(scopeIcon, QLineEdit::LeadingPosition);
    scopeAction->setToolTip(ls(QStringLiteral("Search in")));
    scopeAction->setMenu(scopeMenu());
    connect(scopeAction, &QAction::triggered, this, [this] { scopeMenu()->popup(QCursor::pos()); });
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) { m_query = text; });
    connect(m_searchField, &QLineEdit::returnPressed, this, &BRDirectorySearchViewController::search);
    layout->addWidget(m_searchField);

    m_tableView = new BRDirectoryTableView(this);
    m_tableView->setObjectName(QStringLiteral("searchResults"));
    m_model = new BRDirectoryItemsModel(false, artwork(), this);
    m_tableView->setModel(m_model);
    m_tableView->setItemDelegate(new BRDirectoryItemDelegate(m_tableView));
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    // The view reports the position in viewport coordinates, so the viewport maps it to the
    // screen. The rows are fixed before the menu opens, and dismissing it returns null, which does
    // not match the action.
    connect(m_tableView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QList<int> rows = clickedRows(pos);
        QMenu menu;
        QAction* subscribe = menu.addAction(ls(QStringLiteral("Subscribe")));
        subscribe->setEnabled(canSubscribeRows(rows));
        if (menu.exec(m_tableView->viewport()->mapToGlobal(pos)) == subscribe)
            subscribeRows(rows);
    });
    layout->addWidget(m_tableView, 1);
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &BRDirectorySearchViewController::openSelectedItem);
    // A term kept from earlier is searched again at once. This comes last because the answer fills
    // m_model.
    if (!m_query.isEmpty())
        runSearch();
}

// Built on first use and found again by its object name, so the icon's menu and the popup are the
// same object. A click toggles a checkable action by itself, so the ticks are set anew from
// m_scope each time the menu is about to show.
QMenu* BRDirectorySearchViewController::scopeMenu() {
    auto* menu = findChild<QMenu*>(QStringLiteral("scopeMenu"));
    if (!menu) {
        menu = new QMenu(this);
        menu->setObjectName(QStringLiteral("scopeMenu"));
        const QList<QPair<QString, QString>> scopes{
            {QStringLiteral("Title"), QStringLiteral("titleTerm")},
            {QStringLiteral("Author"), QStringLiteral("artistTerm")},
            {QStringLiteral("Description"), QStringLiteral("descriptionTerm")}};
        for (const auto& [title, scope] : scopes) {
            QAction* action = menu->addAction(ls(title));
            action->setCheckable(true);
            action->setData(scope);
            connect(action, &QAction::triggered, this, [this, scope = scope] { changeScope(scope); });
        }
        connect(menu, &QMenu::aboutToShow, this, [this, menu] {
            for (QAction* action : menu->actions())
                action->setChecked(action->data().toString() == m_scope);
        });
    }
    return menu;
}

// Calls runSearch() directly, since search() would return early while the same term is under way,
// although the scope is now another.
void BRDirectorySearchViewController::changeScope(const QString& scope) {
    m_scope = scope;
    if (m_searchField)
        m_searchField->setPlaceholderText(searchPlaceholder());
    DirectorySettings::setSearchScope(scope);
    runSearch();
}

// An empty query clears the rows at once and then goes on, so that runSearch() cancels an earlier
// search and stores the empty term. Pressing Return again during a search for the same term does
// not restart it.
void BRDirectorySearchViewController::search() {
    if (m_query.isEmpty() && m_model)
        m_model->removeAll();
    if (m_store && m_store->isSearching() && m_store->searchTerm() == m_query)
        return;
    runSearch();
}

// Assigning the new client destroys the old one, so cancelling has to come first. Media, entity
// and attribute are set before the start, and the term is saved even if the search later fails.
void BRDirectorySearchViewController::runSearch() {
    // A newer search replaces the one under way: its answer is no longer wanted.
    if (m_store)
        m_store->cancelStoreSearch();
    m_store = std::make_unique<STITunesStore>();
    m_store->setMedia(QStringLiteral("podcast"));
    m_store->setEntity(QStringLiteral("podcast"));
    m_store->setAttribute(m_scope);
    DirectorySettings::setSearchTerm(m_query);
    m_store->startStoreSearchForSearchString(m_query, this);
}

// Replaces the rows rather than adding to them. Each result is mapped to the keys a directory
// entry uses; a missing or null value leaves its key out instead of storing an empty text.
// Afterwards m_store is empty, so search() no longer sees a search under way.
void BRDirectorySearchViewController::itunesStoreDidFindSearchResults(STITunesStore* store,
                                                                      const QList<QVariantMap>& results,
                                                                      bool) {
    if (store != m_store.get())
        return;
    QList<QVariantMap> items;
    for (const QVariantMap& result : results) {
        QVariantMap item;
        const auto copy = [&](const QString& key, const QString& from) {
            if (result.contains(from) && !result.value(from).isNull())
                item.insert(key, result.value(from).toString());
        };
        copy(QStringLiteral("title"), STITunesStore::kiTunesStoreTitle);
        copy(QStringLiteral("image_url"), STITunesStore::kiTunesStoreArtwork60);
        copy(QStringLiteral("subtitle"), STITunesStore::kiTunesStoreArtist);
        copy(QStringLiteral("url"), STITunesStore::kiTunesStoreTitleLink);
        items << item;
    }
    if (m_model)
        m_model->setEntries(items);
    // The client goes once the call has returned.
    STITunesStore* done = m_store.release();
    done->deleteLater();
}

// The rows of the previous search stay in the list. The client is released and deleted later
// because it is still in the middle of this call.
void BRDirectorySearchViewController::itunesStoreDidEndWithError(STITunesStore* store, const Error&) {
    if (store != m_store.get())
        return;
    STITunesStore* done = m_store.release();
    done->deleteLater();
}

void BRDirectorySearchViewController::openSelectedItem() {
    const QModelIndexList selected = m_tableView->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    BRDirectoryInfoOpener::open(this, m_tableView, m_model->entryAt(selected.first().row()),
                                m_infoViewController);
}

QList<int> BRDirectorySearchViewController::clickedRows(const QPoint& location) const {
    return HVTableView::clickedRows(m_tableView, location);
}

// Judges the first row only. The answer is no just when the database is there, the entry has a
// feed address and a feed with that address is already stored.
bool BRDirectorySearchViewController::canSubscribeRows(const QList<int>& rows) const {
    const BRDirectoryItem item(rows.isEmpty() ? QVariantMap() : m_model->entryAt(rows.first()));
    DatabaseManager* store = DatabaseManager::sharedDatabaseManager();
    const Url url = item.preferedFeedURL();
    return !(store && !url.isEmpty() && store->feedWithSourceURL(url));
}

// Works in steps that outlast this call: find the feed address, check it, parse the feed, then
// store the subscription. The activity spans them all and has to be removed on each way out, by
// fail() or by the parsed feed's block. The page may be gone by then, so only clearing the
// selection depends on it.
void BRDirectorySearchViewController::subscribeRows(const QList<int>& rows) {
    const QVariantMap entry = rows.isEmpty() ? QVariantMap() : m_model->entryAt(rows.first());
    auto item = std::make_shared<BRDirectoryItem>(entry);
    const QString title = entry.value(QStringLiteral("title")).toString();
    auto activity = std::make_shared<BRActivity>();
    // The placeholder is replaced after translation, so the lookup text stays the same for each
    // podcast: the title News gives "Subscribing to 'News'…".
    activity->setTitle(title.isEmpty()
                           ? ls(QStringLiteral("Subscribing to Podcast…"))
                           : ls(QStringLiteral("Subscribing to '%@'…")).replace(QLatin1String("%@"), title));
    activity->setProgress(-1);
    BRActivityManager::sharedManager()->addActivity(activity);
    QPointer<BRDirectorySearchViewController> self(this);
    const auto fail = [self, activity] {
        BRActivityManager::sharedManager()->removeActivity(activity);
        QApplication::beep();
        if (self && self->m_tableView)
            self->m_tableView->clearSelection();
    };
    // The block captures the item, though it does not use it, to keep it alive until the address
    // has been found.
    item->scrapeFeedURLFromITunesURL(item->preferedFeedURL(), [item, activity, fail](const Url& feedURL) {
        // Store and search answers are fetched only over http and https.
        if (!DirectorySettings::isFetchable(feedURL)) {
            fail();
            return;
        }
        auto parser = std::make_shared<BRPagedFeedParser>();
        parser->setUrl(feedURL);
        parser->setDontAskForCredentials(true);
        // The activity is removed even when no stored feed comes back. Both blocks are set before
        // the parser is queued, as it may start right after that.
        parser->setDidParseFeedBlock([activity](const BRFeedPtr& feed) {
            if (CDFeed* stored =
                    SubscriptionManager::sharedSubscriptionManager()->subscribeParserFeed(feed, true, 0))
                stored->setParked(false);
            BRActivityManager::sharedManager()->removeActivity(activity);
        });
        parser->setDidEndWithError([fail](const Error&) { fail(); });
        BRActivityManager::sharedManager()->concurrentActivityQueue()->addOperation(parser);
    });
}
