/*
 * Edits the settings of one feed, writing each change to the feed at once, so OK and Cancel differ
 * only in what the completion handler is told. User input goes from a control to setValue(), which
 * updates m_values and the feed, and showValues() then brings the controls in line. In the other
 * direction readProperties() loads m_values from the feed at the start, after a reset and whenever
 * the user defaults change. The flag m_readingProperties separates the two, so that loading a
 * value never stores it.
 */
#include "BRSubscriptionSettingsSheetController.h"

#include "BRDefaultsBinding.h"
#include "BRGeneralPreferencesController.h"
#include "BRManagedObjectContext.h"
#include "BRPlaybackPreferencesController.h"
#include "BRSpeedSetting.h"
#include "CDFeed.h"
#include "DatabaseManager.h"
#include "Localization.h"
#include "PlaybackSettings.h"
#include "StoreSettings.h"
#include "UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

// The sheet is hidden when it ends, not deleted, so its parent or the caller has to delete it.
BRSubscriptionSettingsSheetController*
BRSubscriptionSettingsSheetController::windowControllerWithFeed(CDFeed* feed, QWidget* parent) {
    return new BRSubscriptionSettingsSheetController(feed, parent);
}

// The enum value is the index, so the keys must stand in the order of the enum: AutoRefresh, 0,
// gives the first and PlaybackSpeed, 8, the last. A missing entry would still compile and leave an
// empty string at the end. SettingCount itself is not a valid argument.
QString BRSubscriptionSettingsSheetController::keyForSetting(Setting setting) {
    static const std::array<QString, SettingCount> keys{
        StoreSettings::kAutoRefresh,
        StoreSettings::kAutoDeleteNewsMode,
        StoreSettings::kAutoCacheNewAudioEpisodes,
        StoreSettings::kAutoCacheNewVideoEpisodes,
        PlaybackSettings::kAutoDeleteAfterFinishedPlaying,
        StoreSettings::kAutoDeleteAfterMarkedAsPlayed,
        PlaybackSettings::kPlayerSkipBackPeriod,
        PlaybackSettings::kPlayerSkipForwardPeriod,
        PlaybackSettings::kDefaultPlaybackSpeed,
    };
    return keys[setting];
}

// Booleans are found by exclusion. A new numeric setting has to be named here too, or setValue()
// would reduce it to 0 or 1 and store it as a bool. The split also matches the controls: check
// boxes for booleans, pop-ups for the other four.
bool BRSubscriptionSettingsSheetController::isBoolean(Setting setting) {
    return setting != AutoRefresh && setting != PlayerSkipBackPeriod && setting != PlayerSkipForwardPeriod &&
           setting != PlaybackSpeed;
}

BRSubscriptionSettingsSheetController::BRSubscriptionSettingsSheetController(CDFeed* feed, QWidget* parent)
    : QDialog(parent), m_feed(feed) {
    setObjectName(QStringLiteral("SubscriptionSettingsSheet"));
    setWindowTitle(ls(QStringLiteral("Subscription Settings")));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(feed ? feed->title() : QString(), this);
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
    title->setWordWrap(true);
    layout->addWidget(title);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    layout->addLayout(form);

    auto popUp = [this, form](Setting setting, const QString& label,
                              const QList<BRDefaultsBinding::Choice>& choices) {
        auto* box = new QComboBox(this);
        box->setObjectName(keyForSetting(setting));
        BRDefaultsBinding::fillComboBox(box, choices);
        // The activated signal comes from a choice by the user and not from a selection set in
        // code, so showValues() can select an entry without calling back here. The number stored
        // is the item's data, not its position.
        connect(box, &QComboBox::activated, this,
                [this, box, setting](int index) { setValue(setting, box->itemData(index).toLongLong()); });
        m_controls[setting] = box;
        form->addRow(new QLabel(label, this), box);
    };
    auto check = [this, form](Setting setting, const QString& label) {
        auto* box = new QCheckBox(label, this);
        box->setObjectName(keyForSetting(setting));
        // Unlike activated, toggled is also emitted when code changes the box, which is why
        // showValues() blocks signals around it.
        connect(box, &QCheckBox::toggled, this, [this, setting](bool on) { setValue(setting, on); });
        m_controls[setting] = box;
        form->addRow(QString(), box);
    };
    // Each call also registers its control in m_controls. A setting without a call would keep a
    // null entry, which showValues() passes over.
    popUp(AutoRefresh, QStringLiteral("Refresh:"), BRGeneralPreferencesController::refreshChoices());
    check(NewsMode, QStringLiteral("News mode: only the newest day's episodes stay unplayed"));
    check(AutoCacheAudio, QStringLiteral("Download new audio episodes"));
    check(AutoCacheVideo, QStringLiteral("Download new video episodes"));
    check(AutoDeleteAfterFinishedPlaying, QStringLiteral("Delete episodes after playing them to the end"));
    check(AutoDeleteAfterMarkedAsPlayed, QStringLiteral("Delete episodes when marked as played"));
    popUp(PlayerSkipBackPeriod, QStringLiteral("Skip back:"),
          BRPlaybackPreferencesController::skipPeriodChoices());
    popUp(PlayerSkipForwardPeriod, QStringLiteral("Skip forward:"),
          BRPlaybackPreferencesController::skipPeriodChoices());
    popUp(PlaybackSpeed, QStringLiteral("Playback speed:"), BRPlaybackPreferencesController::speedChoices());

    auto* buttons = new QHBoxLayout;
    m_reset = new QPushButton(QStringLiteral("Use Global Settings"), this);
    m_reset->setObjectName(QStringLiteral("resetButton"));
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    auto* okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setDefault(true);
    buttons->addWidget(m_reset);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(okButton);
    layout->addLayout(buttons);
    connect(m_reset, &QPushButton::clicked, this, &BRSubscriptionSettingsSheetController::reset);
    connect(cancelButton, &QPushButton::clicked, this, &BRSubscriptionSettingsSheetController::cancel);
    connect(okButton, &QPushButton::clicked, this, &BRSubscriptionSettingsSheetController::confirm);

    // A subscription deleted meanwhile (by a sync) ends the sheet as a cancel would.
    connect(DatabaseManager::sharedDatabaseManager()->objectContext(),
            &ManagedObjectContext::objectsDidChange, this, [this](const ObjectsChange& change) {
                if (m_feed && change.deleted.contains(static_cast<ManagedObject*>(m_feed))) {
                    // The pointer is cleared before cancel(), so neither the completion handler
                    // through feed() nor any later call can reach the deleted feed; the methods
                    // that use the feed return early on null.
                    m_feed = nullptr;
                    cancel();
                }
            });
    // Runs after the controls and the reset button exist, since it ends by filling them in.
    readProperties();
    // Values the subscription does not override follow the global settings while the sheet is open.
    connect(&UserDefaults::standardUserDefaults(), &UserDefaults::valueChanged, this,
            [this] { readProperties(); });
    localize(this);
}

BRSubscriptionSettingsSheetController::~BRSubscriptionSettingsSheetController() = default;

// Goes through setValue() for each setting with the flag raised, so values land in m_values and
// nothing is written. Without the flag a global value read here would be stored as the
// subscription's own and stop following the preferences. The controls are refreshed once at the
// end instead of per setting.
void BRSubscriptionSettingsSheetController::readProperties() {
    if (!m_feed)
        return;
    m_readingProperties = true;
    for (int i = 0; i < SettingCount; ++i) {
        const auto setting = Setting(i);
        const QString key = keyForSetting(setting);
        setValue(setting, isBoolean(setting) ? qint64(m_feed->boolForKey(key)) : m_feed->integerForKey(key));
    }
    m_readingProperties = false;
    showValues();
}

void BRSubscriptionSettingsSheetController::setValue(Setting setting, qint64 value) {
    // Any nonzero number becomes 1 before the comparison, so 5 for a boolean that is already on
    // counts as no change.
    if (isBoolean(setting))
        value = value != 0;
    // The value shown again stores nothing.
    if (m_values[setting] == value) {
        // Even without a change the controls are set again, so they cannot differ from m_values
        // after a direct call.
        if (!m_readingProperties)
            showValues();
        return;
    }
    m_values[setting] = value;
    if (m_readingProperties || !m_feed)
        return;
    // From here on the subscription has its own value, even one equal to the global.
    const QString key = keyForSetting(setting);
    if (isBoolean(setting))
        m_feed->setBool(value != 0, key);
    else
        m_feed->setInteger(value, key);
    // Announced after the write, so whoever reads the speed in response finds the new value.
    if (setting == PlaybackSpeed)
        BRSpeedSetting::settingsChanged();
    showValues();
}

// True as soon as the feed holds its own value for one of the settings shown here; other keys of
// the feed do not count.
bool BRSubscriptionSettingsSheetController::resetButtonEnabled() const {
    if (!m_feed)
        return false;
    const QStringList own = m_feed->propertyKeys();
    for (int i = 0; i < SettingCount; ++i)
        if (own.contains(keyForSetting(Setting(i))))
            return true;
    return false;
}

void BRSubscriptionSettingsSheetController::showValues() {
    for (int i = 0; i < SettingCount; ++i) {
        const auto setting = Setting(i);
        // The type of the control decides how it is filled. A null entry fails both casts and is
        // skipped.
        if (auto* box = qobject_cast<QComboBox*>(m_controls[setting])) {
            BRDefaultsBinding::selectTag(box, m_values[setting]);
        } else if (auto* check = qobject_cast<QCheckBox*>(m_controls[setting])) {
            // Without the blocker setChecked() would emit toggled and re-enter setValue() and,
            // through it, this method.
            const QSignalBlocker blocker(check);
            check->setChecked(m_values[setting] != 0);
        }
    }
    if (m_reset)
        m_reset->setEnabled(resetButtonEnabled());
}

// Null when the setting is shown as a check box; checkBox() is null in the opposite case.
QComboBox* BRSubscriptionSettingsSheetController::popUpButton(Setting setting) const {
    return qobject_cast<QComboBox*>(m_controls[setting]);
}

QCheckBox* BRSubscriptionSettingsSheetController::checkBox(Setting setting) const {
    return qobject_cast<QCheckBox*>(m_controls[setting]);
}

void BRSubscriptionSettingsSheetController::reset() {
    if (!m_feed)
        return;
    m_feed->resetAllProperties();
    // The feed has to be reset first, so that this reads the values now in force and disables the
    // button if no own value is left.
    readProperties();
    // Needed here because setValue() returns before its own announcement while properties are
    // being read.
    BRSpeedSetting::settingsChanged();
}

// The values were loaded by the constructor, so this only places and shows the sheet. Parent and
// modality come before show() because setParent() hides the widget. A controller serves one
// showing, as m_ended is never set back.
void BRSubscriptionSettingsSheetController::beginSheetForWindow(QWidget* window,
                                                                std::function<void(bool)> completionHandler) {
    m_completionHandler = std::move(completionHandler);
    if (window && parentWidget() != window)
        setParent(window, windowFlags() | Qt::Sheet);
    setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

// The handler runs while the sheet is still visible, and m_ended is already set, so a confirm() or
// cancel() called from inside it does nothing.
void BRSubscriptionSettingsSheetController::end(bool confirmed) {
    if (m_ended)
        return;
    m_ended = true;
    // The handler may let the controller go; it stays until this action is over.
    QPointer<BRSubscriptionSettingsSheetController> self(this);
    if (std::function<void(bool)> handler = std::exchange(m_completionHandler, {}))
        handler(confirmed);
    // If the handler deleted the controller, the guarded pointer is null and no member may be
    // touched any more.
    if (!self)
        return;
    if (QWidget* focus = focusWidget())
        focus->clearFocus();
    hide();
    setResult(confirmed ? 1 : 0);
}

void BRSubscriptionSettingsSheetController::confirm() {
    end(true);
}

// Changes made so far stay in the feed; cancelling does not bring back the earlier values.
void BRSubscriptionSettingsSheetController::cancel() {
    end(false);
}

// Escape and the closing of the window arrive here through QDialog, so they report false to the
// handler like the Cancel button.
void BRSubscriptionSettingsSheetController::reject() {
    cancel();
}
