/*
 * Builds and runs the sheet that adds a smart list or edits an existing one. Loading fills the
 * selection from the list's stored definition, or picks a free type for a new list, and then
 * creates the controls, whose signals keep the selection current. Confirming turns the selection
 * into a definition map and stores it in the list. A tag is an index into the type or sort list
 * and equals the row in the matching popup. The sheet lets a type be used by one list only, and
 * its closing paths meet in one method that reports 1 for stored and 0 for not.
 */
#include "BRSmartPlaylistSheetController.h"

#include "BRManagedObjectContext.h"
#include "CDSmartPlaylist.h"
#include "DatabaseManager.h"
#include "Localization.h"
#include "SheetPresenter.h"
#include "StoreLists.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace {
// Keys of the definition map stored with each list. Changing one would make definitions stored
// earlier read as if that value were missing.
const QString kTitle = QStringLiteral("title");
const QString kType = QStringLiteral("type");
const QString kSort = QStringLiteral("sort");
const QString kGrouped = QStringLiteral("grouped");

// Gives an empty string for null, for other classes of list and for a smart list without a
// definition.
QString typeOf(const CDList* list) {
    const auto* smart = dynamic_cast<const CDSmartPlaylist*>(list);
    return smart && smart->hasSmartPredicate() ? smart->smartPredicate().value(kType).toString() : QString();
}
} // namespace

BRSmartPlaylistSheetController::BRSmartPlaylistSheetController(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SmartPlaylistSheet"));
}

BRSmartPlaylistSheetController::~BRSmartPlaylistSheetController() = default;

// The order sets the tags and the popup rows. The strings go into stored definitions, so they are
// identifiers and not display text.
const QStringList& BRSmartPlaylistSheetController::allTypes() {
    static const QStringList types{QStringLiteral("unplayed"),        QStringLiteral("starred"),
                                   QStringLiteral("downloaded"),      QStringLiteral("partially_played"),
                                   QStringLiteral("recently_played"), QStringLiteral("recent")};
    return types;
}

// The view pairs its labels "Newest First" and "Oldest First" with positions 0 and 1, so a new
// order here needs the same change there.
const QStringList& BRSmartPlaylistSheetController::allSortings() {
    static const QStringList sortings{QStringLiteral("newest_first"), QStringLiteral("oldest_first")};
    return sortings;
}

// Returns the untranslated title, because confirm stores it as the list's name; the popup
// translates it for display. An unknown type gives an empty string.
QString BRSmartPlaylistSheetController::titleForType(const QString& type) {
    static const QHash<QString, QString> titles{
        {QStringLiteral("unplayed"), QStringLiteral("Unplayed")},
        {QStringLiteral("starred"), QStringLiteral("Favorites")},
        {QStringLiteral("downloaded"), QStringLiteral("Downloaded")},
        {QStringLiteral("partially_played"), QStringLiteral("Partially Played")},
        {QStringLiteral("recently_played"), QStringLiteral("Recently Played")},
        {QStringLiteral("recent"), QStringLiteral("Most Recent")},
    };
    return titles.value(type);
}

// Collects the types in a set, so two lists of one type count once, and then looks for a known
// type that is absent.
bool BRSmartPlaylistSheetController::alreadyHaveAllSmartPlaylists() {
    QSet<QString> present;
    for (const CDList* list : DatabaseManager::sharedDatabaseManager()->listStore()->lists())
        if (const QString type = typeOf(list); !type.isEmpty())
            present.insert(type);
    for (const QString& type : allTypes())
        if (!present.contains(type))
            return false;
    return true;
}

bool BRSmartPlaylistSheetController::alreadyHaveSmartListWithType(const QString& type) const {
    // The edited list's own type stays available to it, even if another list has the same type.
    if (m_list && typeOf(m_list) == type)
        return false;
    for (const CDList* list : DatabaseManager::sharedDatabaseManager()->listStore()->lists())
        if (list != m_list && typeOf(list) == type)
            return true;
    return false;
}

bool BRSmartPlaylistSheetController::isTypeEnabled(qint64 tag) const {
    // The range check comes first because at() needs a valid index, and a combo box reports -1
    // when nothing is selected.
    return tag >= 0 && tag < m_types.size() && !alreadyHaveSmartListWithType(m_types.at(tag));
}

QString BRSmartPlaylistSheetController::title() const {
    return m_list ? ls(QStringLiteral("Edit Smart List")) : ls(QStringLiteral("Add Smart List"));
}

// Moves the popup along when there is one. A taken type is not turned down here but in confirm.
// Loading the sheet computes the type afresh, so a type set before that is lost.
void BRSmartPlaylistSheetController::setSelectedTypeTag(qint64 tag) {
    m_selectedTypeTag = tag;
    if (m_typePopUp && m_typePopUp->currentIndex() != tag)
        m_typePopUp->setCurrentIndex(int(tag));
}

void BRSmartPlaylistSheetController::setSelectedSortTag(qint64 tag) {
    m_selectedSortTag = tag;
    if (m_sortPopUp && m_sortPopUp->currentIndex() != tag)
        m_sortPopUp->setCurrentIndex(int(tag));
}

void BRSmartPlaylistSheetController::setGroupByPodcast(bool grouped) {
    m_groupByPodcast = grouped;
    if (m_groupCheckBox && m_groupCheckBox->isChecked() != grouped)
        m_groupCheckBox->setChecked(grouped);
}

void BRSmartPlaylistSheetController::windowDidLoad() {
    // Both showing the sheet and confirming call this, so confirm also works on a sheet that was
    // never shown. A second pass would build the controls twice and discard the user's choices.
    if (m_loaded)
        return;
    m_loaded = true;
    m_types = allTypes();
    m_sortings = allSortings();
    if (m_list) {
        const QVariantMap definition = m_list->smartPredicate();
        // A stored "starred" gives tag 1. A missing or unknown value gives -1 from indexOf, which
        // is raised to 0, the first entry.
        m_selectedTypeTag = std::max<qint64>(0, m_types.indexOf(definition.value(kType).toString()));
        m_selectedSortTag = std::max<qint64>(0, m_sortings.indexOf(definition.value(kSort).toString()));
        m_groupByPodcast = definition.value(kGrouped).toBool();
    } else {
        // A new list starts on the first free type: with "unplayed" and "starred" taken the tag
        // becomes 2. With all types taken it stays 0, and confirm then refuses it.
        m_selectedTypeTag = 0;
        for (qsizetype i = 0; i < m_types.size(); ++i) {
            if (!alreadyHaveSmartListWithType(m_types.at(i))) {
                m_selectedTypeTag = i;
                break;
            }
        }
    }
    buildView();
}

void BRSmartPlaylistSheetController::buildView() {
    setWindowTitle(title());
    auto* layout = new QVBoxLayout(this);
    m_titleLabel = new QLabel(title(), this);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    QFont bold = m_titleLabel->font();
    bold.setBold(true);
    m_titleLabel->setFont(bold);
    layout->addWidget(m_titleLabel);

    auto* form = new QFormLayout;
    m_typePopUp = new QComboBox(this);
    m_typePopUp->setObjectName(QStringLiteral("typePopUp"));
    // Rows are added in the order of m_types, so a row number can serve directly as the tag.
    for (const QString& type : std::as_const(m_types))
        m_typePopUp->addItem(ls(titleForType(type)), type);
    m_sortPopUp = new QComboBox(this);
    m_sortPopUp->setObjectName(QStringLiteral("sortPopUp"));
    m_sortPopUp->addItem(ls(QStringLiteral("Newest First")), m_sortings.value(0));
    m_sortPopUp->addItem(ls(QStringLiteral("Oldest First")), m_sortings.value(1));
    m_groupCheckBox = new QCheckBox(ls(QStringLiteral("Group by Podcast")), this);
    m_groupCheckBox->setObjectName(QStringLiteral("groupCheckBox"));
    form->addRow(ls(QStringLiteral("Show:")), m_typePopUp);
    form->addRow(ls(QStringLiteral("Sort:")), m_sortPopUp);
    form->addRow(QString(), m_groupCheckBox);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(ls(QStringLiteral("Cancel")), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_confirmButton = new QPushButton(m_list ? ls(QStringLiteral("OK")) : ls(QStringLiteral("Add")), this);
    m_confirmButton->setObjectName(QStringLiteral("confirmButton"));
    m_confirmButton->setDefault(true);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_confirmButton);
    layout->addLayout(buttons);

    updateTypeItems();
    m_typePopUp->setCurrentIndex(int(m_selectedTypeTag));
    m_sortPopUp->setCurrentIndex(int(m_selectedSortTag));
    m_groupCheckBox->setChecked(m_groupByPodcast);
    // The signals are connected after the popups are filled. Adding the first item to an empty
    // combo box moves its index from -1 to 0, and a handler connected by then could replace the
    // loaded selection with 0.
    connect(m_typePopUp, &QComboBox::currentIndexChanged, this, [this](int index) {
        // A taken kind cannot be chosen, also not from the keyboard.
        if (isTypeEnabled(index))
            m_selectedTypeTag = index;
        else
            m_typePopUp->setCurrentIndex(int(m_selectedTypeTag));
    });
    // An index of -1, for no selection, is stored as 0.
    connect(m_sortPopUp, &QComboBox::currentIndexChanged, this,
            [this](int index) { m_selectedSortTag = std::max(0, index); });
    connect(m_groupCheckBox, &QCheckBox::toggled, this, [this](bool on) { m_groupByPodcast = on; });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    connect(m_confirmButton, &QPushButton::clicked, this, [this] { confirm(); });
}

void BRSmartPlaylistSheetController::updateTypeItems() {
    // Single rows can be disabled only through a standard item model, which is what a combo box
    // has by default. With another model the rows stay enabled, and the popup's handler and
    // confirm still turn down a taken type.
    auto* model = qobject_cast<QStandardItemModel*>(m_typePopUp->model());
    if (!model)
        return;
    for (int row = 0; row < model->rowCount(); ++row)
        if (QStandardItem* item = model->item(row))
            item->setEnabled(isTypeEnabled(row));
}

void BRSmartPlaylistSheetController::beginSheetForWindow(QWidget* window,
                                                         std::function<void(int)> completionHandler) {
    windowDidLoad();
    m_completionHandler = std::move(completionHandler);
    // Lets the same controller be shown again after it has ended once.
    m_ended = false;
    // The presenter's callback is left empty because end() calls the completion handler itself.
    SheetPresenter::standard().beginSheet(this, window, [](int) {});
    activateWindow();
}

void BRSmartPlaylistSheetController::confirm() {
    windowDidLoad();
    DatabaseManager* manager = DatabaseManager::sharedDatabaseManager();
    ManagedObjectContext* context = manager->objectContext();
    // Without a context nothing can be stored, so the sheet closes with the same code as a cancel.
    if (!context)
        return end(0);
    // A kind that another list has is never written, whatever the menu was made to show.
    if (!isTypeEnabled(m_selectedTypeTag)) {
        // The sheet stays open so that another type can be chosen.
        QApplication::beep();
        return;
    }
    // Created only after the checks above have passed, so a cancelled or refused sheet leaves no
    // new object in the context.
    if (!m_list)
        m_list = context->insert<CDSmartPlaylist>(QStringLiteral("SmartPlaylist"));
    // Read before the new definition replaces it, for the comparison below.
    const QVariantMap previous = m_list->hasSmartPredicate() ? m_list->smartPredicate() : QVariantMap();
    const QString type = m_types.value(m_selectedTypeTag, m_types.value(0));
    const QVariantMap definition{
        {kTitle, titleForType(type)},
        {kType, type},
        {kSort, m_sortings.value(m_selectedSortTag, m_sortings.value(0))},
        {kGrouped, m_groupByPodcast},
    };
    m_list->setSmartPredicate(definition);
    if (m_list->name() != titleForType(type))
        m_list->setName(titleForType(type));
    if (m_list->isInserted())
        manager->listStore()->addList(m_list); // ranks it last and saves
    else if (definition != previous)
        manager->save();
    end(1);
}

void BRSmartPlaylistSheetController::cancel() {
    end(0);
}

void BRSmartPlaylistSheetController::reject() {
    // Escape and the window's close button cancel.
    cancel();
}

void BRSmartPlaylistSheetController::end(int returnCode) {
    // Closing can be asked for more than once, for instance by a reject while the dialog is being
    // hidden; the completion handler still runs once for each time the sheet is shown.
    if (m_ended)
        return;
    m_ended = true;
    if (QWidget* focus = focusWidget())
        focus->clearFocus();
    done(returnCode);
    hide();
    // Runs last, when the sheet is already hidden. The handler is moved to a local first, so it
    // can begin the sheet again with a new handler without replacing the function that is still
    // running.
    if (auto handler = std::move(m_completionHandler))
        handler(returnCode);
}
