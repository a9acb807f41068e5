/*
 * Runs the podcast directory dialog and gives its pages their way back to it. The constructor
 * builds the widgets; beginSheetForWindow then settles the language and source, and
 * updateSourceSelection puts the chosen source's first page into a new navigation stack. Pages use
 * their sheet pointer to reach the artwork and the loading count, while the stack's change of top
 * page decides whether Subscribe is enabled. Subscribing refreshes a feed that is already stored
 * or adds a new one. Cancel, Escape, the close button and Subscribe all meet in end(), which runs
 * the completion handler once.
 */
#include "BRDirectorySheetController.h"

#include "AlertPresenter.h"
#include "BRActivityManager.h"
#include "BRDirectoryArtwork.h"
#include "BRDirectoryEnterURLViewController.h"
#include "BRDirectoryGenresViewController.h"
#include "BRDirectoryInfoViewController.h"
#include "BRDirectoryListViewController.h"
#include "BRDirectorySearchViewController.h"
#include "BRDirectorySourcesCellView.h"
#include "CDFeed.h"
#include "DatabaseManager.h"
#include "DirectorySettings.h"
#include "JCommand.h"
#include "LocaleNames.h"
#include "Localization.h"
#include "SubscriptionManager.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace {

// Keeps what stands before the earliest separator, in lower case. "zh_Hant.UTF-8" is cut at '-' to
// "zh_Hant.UTF", then at '_' to "zh"; the order of the separators does not change the result.
QString languageCode(const QString& identifier) {
    QString code = identifier;
    for (const QChar separator : {QLatin1Char('-'), QLatin1Char('_'), QLatin1Char('.'), QLatin1Char('@')}) {
        const qsizetype at = code.indexOf(separator);
        if (at >= 0)
            code.truncate(at);
    }
    return code.toLower();
}

// The language's name as the user's locale writes it ("Deutsch", "Englisch" for a German user).
QString displayName(const QString& code) {
    const QLocale locale(code);
    // QLocale falls back to the C locale for a code it does not know, so the bare code serves as
    // the name.
    if (locale.language() == QLocale::C)
        return code;
    const QString name = LocaleNames::displayLanguageName(code, QLocale().name());
    return name.isEmpty() ? QLocale::languageToString(locale.language()) : name;
}

// Keeps the stack the size of the area that holds it.
class ContentHost : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Only direct child widgets are resized, and only when the host itself changes size; a stack
    // added later needs its first geometry from updateSourceSelection.
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        for (QObject* child : children())
            if (auto* widget = qobject_cast<QWidget*>(child))
                widget->setGeometry(rect());
    }
};

} // namespace

// The setter accepts only a sheet, which makes the static cast valid; a page without a sheet gets
// null, and the callers below test for that.
BRDirectorySheetController* BRDirectoryPage::sheetController() const {
    return static_cast<BRDirectorySheetController*>(m_sheetController.data());
}

void BRDirectoryPage::setSheetController(BRDirectorySheetController* sheet) {
    m_sheetController = sheet;
}

BRDirectoryArtwork* BRDirectoryPage::artwork() const {
    BRDirectorySheetController* sheet = sheetController();
    return sheet ? sheet->artwork() : nullptr;
}

void BRDirectoryPage::beginLoading() {
    if (BRDirectorySheetController* sheet = sheetController())
        sheet->beginLoading();
}

void BRDirectoryPage::endLoading() {
    if (BRDirectorySheetController* sheet = sheetController())
        sheet->endLoading();
}

QString BRDirectoryPage::message() const {
    return m_messageLabel ? m_messageLabel->text() : QString();
}

// Creates the label on first use, so a page that never has a message carries no label. Plain text
// keeps markup in an error's wording from being rendered.
QLabel* BRDirectoryPage::messageLabel() {
    if (!m_messageLabel) {
        m_messageLabel = new QLabel(this);
        m_messageLabel->setObjectName(QStringLiteral("pageMessage"));
        m_messageLabel->setAlignment(Qt::AlignCenter);
        m_messageLabel->setWordWrap(true);
        m_messageLabel->setContentsMargins(8, 8, 8, 8);
        m_messageLabel->setTextFormat(Qt::PlainText);
        m_messageLabel->hide();
    }
    return m_messageLabel;
}

void BRDirectoryPage::setMessage(const QString& text) {
    QLabel* label = messageLabel();
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

// The recovery suggestion wins over the description when there is one; the two are never joined.
QString BRDirectoryPage::messageForError(const Error& error) {
    return error.recoverySuggestion().isEmpty() ? error.localizedDescription() : error.recoverySuggestion();
}

QString BRDirectoryPage::directoryUnreachableMessage(const Error& error) {
    const QString reason = messageForError(error);
    const QString text = ls(QStringLiteral("The podcast directory can not be reached."));
    return reason.isEmpty() ? text : text + QLatin1Char(' ') + reason;
}

// The lambdas capture nothing, so they convert to the plain function pointer makePage. Audio,
// video and enhanced share one page class and differ by command; the other three leave the command
// empty, and updateSourceSelection then sets none. The identifiers are also what the settings
// store, so renaming one loses a saved selection.
QList<BRDirectorySource> BRDirectorySource::allSources() {
    const auto list = []() -> BRDirectoryPage* { return BRDirectoryListViewController::viewController(); };
    return {
        {QStringLiteral("audio"), ls(QStringLiteral("Audio")), QStringLiteral("DSAudio"),
         JCommand::kPopularAudio, list},
        {QStringLiteral("video"), ls(QStringLiteral("Video")), QStringLiteral("DSVideo"),
         JCommand::kPopularVideo, list},
        {QStringLiteral("enhanced"), ls(QStringLiteral("Enhanced")), QStringLiteral("DSEnhanced"),
         JCommand::kEnhanced, list},
        {QStringLiteral("genres"), ls(QStringLiteral("Genres")), QStringLiteral("DSGenres"), QString(),
         []() -> BRDirectoryPage* { return BRDirectoryGenresViewController::viewController(); }},
        {QStringLiteral("search"), ls(QStringLiteral("Search")), QStringLiteral("DSSearch"), QString(),
         []() -> BRDirectoryPage* { return BRDirectorySearchViewController::viewController(); }},
        {QStringLiteral("feedurl"), ls(QStringLiteral("URL")), QStringLiteral("DSFeed"), QString(),
         []() -> BRDirectoryPage* { return BRDirectoryEnterURLViewController::viewController(); }},
    };
}

// Builds the widgets only: no page exists and the source list is not connected until
// windowDidLoad. Selecting row 0 here therefore loads nothing and merely provides the fallback
// selection.
BRDirectorySheetController::BRDirectorySheetController(QWidget* parent, BRDirectoryArtwork* artwork)
    : QDialog(parent), m_artwork(artwork) {
    setObjectName(QStringLiteral("DirectorySheet"));
    setWindowTitle(ls(QStringLiteral("Podcast Directory")));
    resize(760, 520);
    m_sources = BRDirectorySource::allSources();

    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addStretch(1);
    top->addWidget(new QLabel(ls(QStringLiteral("Language:")), this));
    m_languageButton = new QComboBox(this);
    m_languageButton->setObjectName(QStringLiteral("languageButton"));
    top->addWidget(m_languageButton);
    outer->addLayout(top);

    auto* middle = new QHBoxLayout;
    m_sourceList = new QListWidget(this);
    m_sourceList->setObjectName(QStringLiteral("sourceList"));
    m_sourceList->setFixedWidth(150);
    // A view does not take ownership of its delegate, so the list is made its parent.
    m_sourceList->setItemDelegate(new BRDirectorySourcesCellView(m_sourceList));
    m_sourceList->setStyleSheet(QStringLiteral("QListWidget { background: #e3e7ec; border: none; }"));
    for (const BRDirectorySource& source : m_sources) {
        auto* item = new QListWidgetItem(source.title, m_sourceList);
        item->setData(Qt::UserRole, source.identifier);
        item->setData(BRDirectorySourcesCellView::ImageIdentifierRole, source.imageIdentifier);
    }
    m_sourceList->setCurrentRow(0);
    middle->addWidget(m_sourceList);
    m_contentHostView = new ContentHost(this);
    m_contentHostView->setObjectName(QStringLiteral("contentHostView"));
    middle->addWidget(m_contentHostView, 1);
    outer->addLayout(middle, 1);

    auto* bottom = new QHBoxLayout;
    m_loadingIndicator = new QProgressBar(this);
    // An empty range turns the bar into a busy indicator without a percentage.
    m_loadingIndicator->setRange(0, 0);
    m_loadingIndicator->setMaximumWidth(120);
    m_loadingIndicator->setTextVisible(false);
    m_loadingIndicator->setVisible(false);
    bottom->addWidget(m_loadingIndicator);
    bottom->addStretch(1);
    m_cancelButton = new QPushButton(ls(QStringLiteral("Cancel")), this);
    m_subscribeButton = new QPushButton(ls(QStringLiteral("Subscribe")), this);
    m_subscribeButton->setObjectName(QStringLiteral("subscribeButton"));
    // Without these calls, Return pressed in a page's text field could click one of the dialog's
    // buttons.
    m_subscribeButton->setDefault(false);
    m_subscribeButton->setAutoDefault(false);
    m_cancelButton->setAutoDefault(false);
    bottom->addWidget(m_cancelButton);
    bottom->addWidget(m_subscribeButton);
    outer->addLayout(bottom);
    connect(m_cancelButton, &QPushButton::clicked, this, &BRDirectorySheetController::cancel);
    connect(m_subscribeButton, &QPushButton::clicked, this, &BRDirectorySheetController::subscribe);
    // activated fires for the user's choice only, so filling the box in updateLanguagePopupButton
    // does not reload pages.
    connect(m_languageButton, qOverload<int>(&QComboBox::activated), this,
            &BRDirectorySheetController::changeLanguage);
}

// Left to Qt's child cleanup, the stack would be deleted in the QWidget destructor, after this
// class's members are gone, and a page calling back then would reach a destroyed sheet.
BRDirectorySheetController::~BRDirectorySheetController() {
    // The pages go before the sheet's own state.
    delete m_selectedNavController;
}

// Keeps the order of preference and drops repeats by displayed name, as two entries with one name
// could not be told apart in the box. {"de-DE", "en-US", "de-AT"} gives {"de", "en"}.
QStringList BRDirectorySheetController::languagesFromPreferred(const QStringList& identifiers) {
    QStringList codes;
    QStringList names;
    for (const QString& identifier : identifiers) {
        const QString code = languageCode(identifier);
        const QString name = displayName(code);
        // "C" and "POSIX" name no language to ask for.
        if (code.isEmpty() || QLocale(code).language() == QLocale::C || names.contains(name))
            continue;
        names << name;
        codes << code;
    }
    return codes;
}

// Runs once per sheet. The language must be settled before updateSourceSelection, which hands it
// to the new page.
void BRDirectorySheetController::windowDidLoad() {
    if (m_loaded)
        return;
    m_loaded = true;
    m_languages = languagesFromPreferred(DirectorySettings::preferredLanguages());
    const QString stored = DirectorySettings::preferredLanguage();
    // The stored choice wins even when it is not among the offered languages; with neither, the
    // language stays empty.
    m_language = !stored.isEmpty() ? languageCode(stored) : m_languages.value(0);
    if (m_initialSourceIdentifier.isEmpty())
        m_initialSourceIdentifier = DirectorySettings::selectedSource();
    // A source set by the caller comes before the saved one. If no row matches, row 0 from the
    // constructor stays selected.
    for (int row = 0; row < m_sourceList->count(); ++row) {
        if (m_sourceList->item(row)->data(Qt::UserRole).toString() == m_initialSourceIdentifier) {
            m_sourceList->setCurrentRow(row);
            break;
        }
    }
    updateLanguagePopupButton();
    // Connected after the row is chosen, so that the first page is built once, by the direct call
    // below.
    connect(m_sourceList, &QListWidget::currentRowChanged, this,
            &BRDirectorySheetController::updateSourceSelection);
    updateSourceSelection();
}

void BRDirectorySheetController::updateLanguagePopupButton() {
    m_languageButton->clear();
    for (const QString& code : m_languages)
        m_languageButton->addItem(displayName(code), code);
    // findData gives -1 for a language that is not offered, which leaves the box without a
    // selection.
    m_languageButton->setCurrentIndex(m_languageButton->findData(m_language));
}

void BRDirectorySheetController::changeLanguage(int popupIndex) {
    const QString code = m_languageButton->itemData(popupIndex).toString();
    if (code.isEmpty())
        return;
    m_language = code;
    DirectorySettings::setPreferredLanguage(code);
    if (!m_selectedNavController)
        return;
    // Goes through the whole stack, not just the visible page, so going back does not show a list
    // in the former language. Pages that cannot reload keep the language they were given.
    for (BRNavigationChildViewController* child : m_selectedNavController->viewControllers()) {
        auto* page = qobject_cast<BRDirectoryPage*>(child);
        if (page && page->canReloadData()) {
            page->setLanguage(code);
            page->reloadData();
        }
    }
}

QString BRDirectorySheetController::selectedSourceIdentifier() const {
    const QListWidgetItem* item = m_sourceList->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

// Once windowDidLoad has run, moving the row builds the new page through currentRowChanged.
// Selecting the current row again emits nothing and keeps its stack.
void BRDirectorySheetController::selectSource(const QString& identifier) {
    for (int row = 0; row < m_sourceList->count(); ++row)
        if (m_sourceList->item(row)->data(Qt::UserRole).toString() == identifier)
            m_sourceList->setCurrentRow(row);
}

BRDirectoryPage* BRDirectorySheetController::selectedPage() const {
    return m_selectedNavController
               ? qobject_cast<BRDirectoryPage*>(m_selectedNavController->rootViewController())
               : nullptr;
}

// Replaces the whole stack, so pages opened deeper in the previous source are not kept. The
// QPointer clears itself on deletion, which leaves no stale stack if the identifier is unknown.
void BRDirectorySheetController::updateSourceSelection() {
    // The previous source's stack goes with its pages; its loads end with them.
    if (m_selectedNavController) {
        m_selectedNavController->hide();
        delete m_selectedNavController;
    }
    const QString identifier = selectedSourceIdentifier();
    const auto source = std::find_if(m_sources.cbegin(), m_sources.cend(),
                                     [&](const BRDirectorySource& s) { return s.identifier == identifier; });
    if (source == m_sources.cend())
        return;
    BRDirectoryPage* page = source->makePage();
    page->setTitle(source->title);
    if (!source->apiCommand.isEmpty())
        page->setApiCommand(source->apiCommand);
    // Command, language and sheet are all set before loadViewIfNeeded, so that they are in place
    // when the view loads.
    page->setLanguage(m_language);
    page->setSheetController(this);
    if (auto* enterURL = qobject_cast<BRDirectoryEnterURLViewController*>(page)) {
        enterURL->setUrlString(m_initialFeedURL.absoluteString());
        // The address is handed over once; choosing this source again later does not bring it
        // back.
        m_initialFeedURL = Url();
    }
    auto* stack = BRNavigationViewController::viewControllerWithRootViewController(page, m_contentHostView);
    m_selectedNavController = stack;
    QPointer<BRDirectorySheetController> self(this);
    // The information page's button subscribes and goes back one page while the sheet stays open,
    // unlike the sheet's own Subscribe button. The stack is tested again because the subscription
    // call runs in between.
    stack->setButtonActionBlock([self](BRNavigationChildViewController* pressed) {
        auto* info = qobject_cast<BRDirectoryInfoViewController*>(pressed);
        if (!self || !info)
            return;
        self->subscribeFromInfoViewController(info);
        if (self->m_selectedNavController)
            self->m_selectedNavController->popViewControllerAnimated(true, [] {});
    });
    // The root page is already in place when this is connected, so the call at the end of the
    // method sets the button for it.
    connect(stack, &BRNavigationViewController::topViewControllerChanged, this,
            &BRDirectorySheetController::updateSubscribeButton);
    page->setNavigationController(stack);
    stack->setGeometry(m_contentHostView->rect());
    stack->show();
    page->loadViewIfNeeded();
    DirectorySettings::setSelectedSource(identifier);
    updateSubscribeButton();
}

// A count instead of a flag lets loads overlap: with two running it goes 1, 2, 1, 0, and the
// indicator hides only at the last end. The signal is sent at each call, even when the state is
// unchanged.
void BRDirectorySheetController::beginLoading() {
    ++m_loadingValue;
    m_loadingIndicator->setVisible(isLoading());
    Q_EMIT loadingChanged(isLoading());
}

// Must match an earlier beginLoading; an extra call would take the count to -1, and the next load
// would then show no indicator.
void BRDirectorySheetController::endLoading() {
    --m_loadingValue;
    m_loadingIndicator->setVisible(isLoading());
    Q_EMIT loadingChanged(isLoading());
}

bool BRDirectorySheetController::canSubscribe() const {
    auto* info =
        m_selectedNavController
            ? qobject_cast<BRDirectoryInfoViewController*>(m_selectedNavController->topViewController())
            : nullptr;
    if (!info)
        return false;
    return BRDirectoryInfoViewController::canSubscribeFeed(info->feed().get());
}

void BRDirectorySheetController::updateSubscribeButton() {
    m_subscribeButton->setEnabled(canSubscribe());
}

void BRDirectorySheetController::beginSheetForWindow(QWidget* window,
                                                     std::function<void(int)> completionHandler) {
    m_completionHandler = std::move(completionHandler);
    // The window flags are passed along because setParent with a parent alone would turn the
    // dialog into an embedded child. Reparenting also hides it, and modality takes effect only
    // when set before showing, hence show() comes last.
    if (window && parentWidget() != window)
        setParent(window, windowFlags() | Qt::Sheet);
    setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    windowDidLoad();
    show();
    raise();
    activateWindow();
}

// The flag is never reset, so one sheet object serves one presentation. The handler is moved out
// before it is called and cannot run twice; the return code is kept in result().
void BRDirectorySheetController::end(int returnCode) {
    if (m_ended)
        return;
    m_ended = true;
    hide();
    setResult(returnCode);
    if (std::function<void(int)> handler = std::exchange(m_completionHandler, {}))
        handler(0);
}

void BRDirectorySheetController::cancel() {
    end(0);
}

// The base version would hide the dialog without running the completion handler.
void BRDirectorySheetController::reject() {
    cancel();
}

void BRDirectorySheetController::closeEvent(QCloseEvent* event) {
    // Hiding first matters: QDialog rejects a dialog that is still visible on close, while a
    // hidden one simply has its event accepted.
    cancel();
    QDialog::closeEvent(event);
}

// Closes the sheet without waiting: the refresh of a stored feed may still be running afterwards.
void BRDirectorySheetController::subscribe() {
    if (m_selectedNavController)
        if (auto* info =
                qobject_cast<BRDirectoryInfoViewController*>(m_selectedNavController->topViewController()))
            subscribeFromInfoViewController(info);
    end(1);
}

void BRDirectorySheetController::subscribeFromInfoViewController(BRDirectoryInfoViewController* page) {
    const BRFeedPtr feed = page ? page->feed() : nullptr;
    if (!feed)
        return;
    auto activity = std::make_shared<BRActivity>();
    activity->setTitle(ls(QStringLiteral("Subscribing to Podcast…")));
    activity->setProgress(-1);
    m_activity = activity;
    BRActivityManager::sharedManager()->addActivity(activity);
    DatabaseManager* store = DatabaseManager::sharedDatabaseManager();
    CDFeed* stored = store ? store->feedWithSourceURL(feed->sourceURL()) : nullptr;
    SubscriptionManager* subscriptions = SubscriptionManager::sharedSubscriptionManager();
    // A stored feed is unparked and reloaded in place instead of being added a second time. This
    // path finishes in the callback, so the activity stays listed after the method returns.
    if (stored) {
        stored->setParked(false);
        QPointer<BRDirectorySheetController> self(this);
        // The callback looks the feed up again by address, since the stored object may be gone by
        // the time the reload ends.
        const Url sourceURL = feed->sourceURL();
        subscriptions->reloadContentOfFeed(
            stored, true,
            [self, activity, sourceURL, artwork = m_artwork](bool, const QList<CDEpisode*>&,
                                                             const Error& error) {
                // Shown over the parent window, because subscribe() has hidden the sheet by then;
                // if the sheet is gone, the alert has no parent.
                if (!error.isNull())
                    AlertPresenter::standard().presentError(error, self ? self->parentWidget() : nullptr);
                DatabaseManager* store = DatabaseManager::sharedDatabaseManager();
                if (CDFeed* reloaded = store ? store->feedWithSourceURL(sourceURL) : nullptr)
                    if (artwork)
                        artwork->clearCachedImagesOfFeed(reloaded);
                BRActivityManager::sharedManager()->removeActivity(activity);
                // A later subscription may have replaced the activity, and that one must not be
                // cleared here.
                if (self && self->m_activity == activity)
                    self->m_activity.reset();
            });
        return;
    }
    // Null means no feed was added; the activity is removed either way.
    if (CDFeed* subscribed = subscriptions->subscribeParserFeed(feed, true, 0))
        subscribed->setParked(false);
    BRActivityManager::sharedManager()->removeActivity(activity);
    m_activity.reset();
}
