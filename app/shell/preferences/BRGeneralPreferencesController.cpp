/*
 * Builds the pane where the user picks the desktop's handlers for the "pcast" and "feed" schemes
 * and sets the refresh interval and update check. The last two are bound straight to their
 * settings. For each scheme, loadHandlerArray asks SchemeHandlers for the applications and the
 * default, and loadPopUpButton shows them. A pick goes through choose, which asks the desktop for
 * the change and then rebuilds the pop-up from the unchanged list and the possibly new default.
 * The list must be loaded before its pop-up is filled.
 */
#include "BRGeneralPreferencesController.h"

#include "BRDefaultsBinding.h"
#include "HVString.h"
#include "Localization.h"
#include "SchemeHandlers.h"
#include "ShellSettings.h"
#include "StoreSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QSet>
#include <QStandardItemModel>

namespace {
// An icon name may be missing, a file path or a theme name. Empty gives a null icon, so the entry
// appears with text only; an absolute path is opened as an image file; the rest is looked up in
// the current icon theme.
QIcon iconFor(const SchemeHandlers::Application& app) {
    if (app.iconName.isEmpty())
        return {};
    if (QDir::isAbsolutePath(app.iconName))
        return QIcon(app.iconName);
    return QIcon::fromTheme(app.iconName);
}
} // namespace

BRGeneralPreferencesController::BRGeneralPreferencesController(QWidget* parent)
    : BRPreferencesPane(QStringLiteral("general"), QStringLiteral("General"), QStringLiteral("SWGeneral"),
                        parent) {
    auto* form = new QFormLayout(this);
    form->setContentsMargins(24, 20, 24, 20);
    form->setLabelAlignment(Qt::AlignRight);
    m_podcastApps = new QComboBox(this);
    m_podcastApps->setObjectName(QStringLiteral("podcastAppsPopUpButton"));
    m_podcastApps->setMinimumWidth(260);
    m_feedReaders = new QComboBox(this);
    m_feedReaders->setObjectName(QStringLiteral("feedReadersPopUpButton"));
    m_feedReaders->setMinimumWidth(260);
    form->addRow(new QLabel(QStringLiteral("Default podcast client:"), this), m_podcastApps);
    form->addRow(new QLabel(QStringLiteral("Default feed reader:"), this), m_feedReaders);
    m_refresh = new QComboBox(this);
    m_refresh->setObjectName(QStringLiteral("refreshPopUpButton"));
    BRDefaultsBinding::bindComboBox(m_refresh, StoreSettings::kAutoRefresh, refreshChoices());
    form->addRow(new QLabel(QStringLiteral("Refresh podcasts:"), this), m_refresh);
    m_automaticUpdate = new QCheckBox(QStringLiteral("Check for updates automatically"), this);
    m_automaticUpdate->setObjectName(QStringLiteral("automaticUpdateButton"));
    BRDefaultsBinding::bindCheckBox(m_automaticUpdate, ShellSettings::kEnableAutomaticUpdateChecks);
    form->addRow(QString(), m_automaticUpdate);

    // The lists are read once, when the pane is made; only the defaults change afterwards.
    m_defaultPodcastClient = loadHandlerArray(m_podcastClients, QStringLiteral("pcast"));
    // The pop-up is filled from the list that the line above has just loaded, so these two steps
    // can't change places.
    loadPopUpButton(m_podcastApps, m_podcastClients, m_defaultPodcastClient);
    m_defaultFeedReader = loadHandlerArray(m_feedReadersList, QStringLiteral("feed"));
    loadPopUpButton(m_feedReaders, m_feedReadersList, m_defaultFeedReader);
    // QComboBox::activated comes only from a user's pick, not from setCurrentIndex, so the rebuild
    // at the end of choose doesn't lead back into these handlers.
    connect(m_podcastApps, &QComboBox::activated, this, [this] { podcastAppsPopUpButtonChanged(); });
    connect(m_feedReaders, &QComboBox::activated, this, [this] { feedReadersPopUpButtonChanged(); });
}

// The number beside each label is the value handed to the binding, not a time span. It falls as
// the interval grows: 15 minutes is 6, once a day is 2 and "Never" is 1. Changing a number would
// change what an already stored setting means.
QList<BRDefaultsBinding::Choice> BRGeneralPreferencesController::refreshChoices() {
    return {{QStringLiteral("Every 15 minutes"), 6}, {QStringLiteral("Every hour"), 5},
            {QStringLiteral("Every 6 hours"), 4},    {QStringLiteral("Every 12 hours"), 3},
            {QStringLiteral("Once a day"), 2},       {QStringLiteral("Never"), 1}};
}

// Appends to the list without clearing it, so it expects an empty one. The returned default is
// found independently of the folder check: a default outside the offered folders is returned for
// display but is not in the list. The result is empty when the scheme has no default or no usable
// entry matches it.
std::optional<BRGeneralPreferencesController::HandlerEntry>
BRGeneralPreferencesController::loadHandlerArray(QList<HandlerEntry>& list, const QString& scheme) {
    const QString defaultIdentifier = SchemeHandlers::defaultHandlerForScheme(scheme);
    QList<SchemeHandlers::Application> apps = SchemeHandlers::applicationsForScheme(scheme);
    // The default handler is shown even when no entry of the scheme lists it.
    SchemeHandlers::Application defaultApp;
    if (!defaultIdentifier.isEmpty() && SchemeHandlers::findApplication(defaultIdentifier, &defaultApp)) {
        bool listed = false;
        for (const auto& app : apps)
            listed = listed || app.path == defaultApp.path;
        if (!listed)
            apps.append(defaultApp);
    }
    std::optional<HandlerEntry> defaultEntry;
    QSet<QString> seen;
    for (const SchemeHandlers::Application& app : apps) {
        // The first entry for a path wins. With paths A, B, A the third is dropped, so one desktop
        // file can't appear twice.
        if (seen.contains(app.path))
            continue;
        seen.insert(app.path);
        // The name is what the pop-up shows and what choose matches on, and the ID is what the
        // desktop is given, so an entry lacking either can't be used.
        if (app.name.isEmpty() || app.desktopId.isEmpty())
            continue;
        HandlerEntry entry{app.name, app.desktopId, QUrl::fromLocalFile(app.path), iconFor(app)};
        // The IDs are compared without regard to case. An empty default ID matches nothing here,
        // because entries with an empty ID were skipped above.
        if (entry.bundleIdentifier.compare(defaultIdentifier, Qt::CaseInsensitive) == 0)
            defaultEntry = entry;
        if (isApplicationPathAccessible(app.path))
            list.append(entry);
    }
    return defaultEntry;
}

bool BRGeneralPreferencesController::isApplicationPathAccessible(const QString& path) {
    // The data folders' applications folders already name the real places (no container
    // folder stands in for the home folder here); Downloads is the real home's.
    QStringList folders = SchemeHandlers::applicationFolders();
    folders << QDir(realHomeDirectory()).filePath(QStringLiteral("Downloads"));
    // The added slash makes the folder name match as a whole: with "/a/applications", the path
    // "/a/applications/x.desktop" passes but "/a/applications-old/x.desktop" does not. Files in
    // deeper subfolders pass too.
    for (const QString& folder : folders)
        if (path.startsWith(folder + QLatin1Char('/')))
            return true;
    return false;
}

void BRGeneralPreferencesController::loadPopUpButton(QComboBox* popUp, const QList<HandlerEntry>& apps,
                                                     const std::optional<HandlerEntry>& defaultApp) {
    // clear, addItem and setCurrentIndex would otherwise emit index changes while the pop-up is
    // only half filled.
    const QSignalBlocker blocker(popUp);
    popUp->clear();
    if (defaultApp) {
        popUp->addItem(defaultApp->icon, defaultApp->displayName, defaultApp->bundleIdentifier);
        // The check mark is an item role that needs a QStandardItemModel, which is what QComboBox
        // uses unless given another model; the cast guards against a different one.
        if (auto* model = qobject_cast<QStandardItemModel*>(popUp->model()))
            model->item(0)->setData(Qt::Checked, Qt::CheckStateRole);
    }
    if (apps.size() >= 2) {
        popUp->insertSeparator(popUp->count());
        for (const HandlerEntry& entry : apps) {
            // The default is already at index 0. For example, default A with apps A, B and C gives
            // A, separator, B, C.
            if (defaultApp && entry.displayName == defaultApp->displayName)
                continue;
            popUp->addItem(entry.icon, entry.displayName, entry.bundleIdentifier);
        }
    }
    // Without a default nothing is selected, so no application is passed off as the current one.
    popUp->setCurrentIndex(defaultApp ? 0 : -1);
}

// Finds the picked application by its shown name, and the first match ends the search. If the name
// isn't in the list, as with a default from outside the offered folders, the desktop isn't asked
// and the pop-up is simply rebuilt.
void BRGeneralPreferencesController::choose(QComboBox* popUp, const QString& scheme,
                                            const QList<HandlerEntry>& list,
                                            std::optional<HandlerEntry>& defaultEntry) {
    const QString title = popUp->currentText();
    for (const HandlerEntry& entry : list) {
        if (entry.displayName != title)
            continue;
        // The remembered default changes only once the desktop has accepted the choice. On refusal
        // it keeps its old value, so the rebuild below puts the pop-up back, and the beep tells
        // the user why.
        if (SchemeHandlers::setDefaultHandlerForScheme(scheme, entry.bundleIdentifier))
            defaultEntry = entry;
        else if (m_beep)
            m_beep();
        else
            QApplication::beep();
        break;
    }
    // Whatever happened, the pop-up shows the actual default first.
    loadPopUpButton(popUp, list, defaultEntry);
}

void BRGeneralPreferencesController::podcastAppsPopUpButtonChanged() {
    choose(m_podcastApps, QStringLiteral("pcast"), m_podcastClients, m_defaultPodcastClient);
}

void BRGeneralPreferencesController::feedReadersPopUpButtonChanged() {
    choose(m_feedReaders, QStringLiteral("feed"), m_feedReadersList, m_defaultFeedReader);
}
