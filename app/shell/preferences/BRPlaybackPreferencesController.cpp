/*
 * Builds the pane for playback speed, skip periods and playback switches. Most controls are bound
 * directly to their settings through BRDefaultsBinding. The speed pop-up also passes a callback,
 * which leads through BRSpeedSetting to the playback engine. The media-keys box is wired by hand
 * in both directions: a toggle writes the setting, and a change of the setting from elsewhere
 * updates the box.
 */
#include "BRPlaybackPreferencesController.h"

#include "BRSpeedSetting.h"
#include "PlaybackSettings.h"
#include "UserDefaults.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>

BRPlaybackPreferencesController::BRPlaybackPreferencesController(QWidget* parent)
    : BRPreferencesPane(QStringLiteral("playback"), QStringLiteral("Playback"), QStringLiteral("SWPlayback"),
                        parent) {
    auto* form = new QFormLayout(this);
    form->setContentsMargins(24, 20, 24, 20);
    form->setLabelAlignment(Qt::AlignRight);
    m_speed = new QComboBox(this);
    m_speed->setObjectName(QStringLiteral("speedPopUpButton"));
    // The callback is what carries a new speed on to the engine; without it this pane would only
    // store the value.
    BRDefaultsBinding::bindComboBox(m_speed, PlaybackSettings::kDefaultPlaybackSpeed, speedChoices(),
                                    [this] { updateForPlaybackSpeedSetting(); });
    form->addRow(new QLabel(QStringLiteral("Playback speed:"), this), m_speed);
    m_skipBack = new QComboBox(this);
    m_skipBack->setObjectName(QStringLiteral("skipBackPopUpButton"));
    BRDefaultsBinding::bindComboBox(m_skipBack, PlaybackSettings::kPlayerSkipBackPeriod, skipPeriodChoices());
    form->addRow(new QLabel(QStringLiteral("Skip back:"), this), m_skipBack);
    m_skipForward = new QComboBox(this);
    m_skipForward->setObjectName(QStringLiteral("skipForwardPopUpButton"));
    // Both skip pop-ups offer the same periods but write to separate keys, so the two directions
    // can differ.
    BRDefaultsBinding::bindComboBox(m_skipForward, PlaybackSettings::kPlayerSkipForwardPeriod,
                                    skipPeriodChoices());
    form->addRow(new QLabel(QStringLiteral("Skip forward:"), this), m_skipForward);
    m_continuous = new QCheckBox(QStringLiteral("Continue with the next episode of Up Next"), this);
    BRDefaultsBinding::bindCheckBox(m_continuous, PlaybackSettings::kEnableContinuousPlaybackOfUpNext);
    form->addRow(QString(), m_continuous);
    m_replay = new QCheckBox(QStringLiteral("Go back a few seconds when playback resumes"), this);
    BRDefaultsBinding::bindCheckBox(m_replay, PlaybackSettings::kReplayAfterPause);
    form->addRow(QString(), m_replay);
    // The media-keys switch goes through the pane's own property; the engine starts or stops
    // answering the keys when it sees the setting change.
    m_mediaKeys = new QCheckBox(QStringLiteral("Use the keyboard's media keys"), this);
    m_mediaKeys->setObjectName(QStringLiteral("enableMediaKeysButton"));
    m_mediaKeys->setEnabled(mediaKeysChangable());
    // The box takes the stored state before toggled is connected, so opening the pane doesn't
    // write the setting back.
    m_mediaKeys->setChecked(mediaKeysEnabled());
    connect(m_mediaKeys, &QCheckBox::toggled, this, [this](bool on) { setMediaKeysEnabled(on); });
    // Keeps the box right when the setting is changed outside this pane. Passing the pane as
    // context ends the connection when the pane is destroyed, which matters because the defaults
    // object is shared and not owned here.
    connect(&UserDefaults::standardUserDefaults(), &UserDefaults::valueChanged, this,
            [this](const QString& key) {
                // The signal reports changes by key, so other settings are ignored here.
                if (key != PlaybackSettings::kEnableAppleMediaKeys)
                    return;
                // Without the blocker, setChecked would emit toggled and write the setting again
                // in answer to its own change.
                const QSignalBlocker blocker(m_mediaKeys);
                m_mediaKeys->setChecked(mediaKeysEnabled());
            });
    form->addRow(QString(), m_mediaKeys);
}

// The list order is for the reader, while the numbers are what gets stored, and the two don't run
// in step: 0.7× is 2, Normal is 0 and 1.5× is 1. Reordering the rows is harmless, but renumbering
// them would select other speeds.
QList<BRDefaultsBinding::Choice> BRPlaybackPreferencesController::speedChoices() {
    // The engine's speed indexes, slowest first.
    return {{QStringLiteral("0.7×"), 2},
            {QStringLiteral("Normal"), 0},
            {QStringLiteral("1.2×"), 3},
            {QStringLiteral("1.5×"), 1},
            {QStringLiteral("2×"), 4}};
}

// Here the stored value is the period itself in seconds, so "2 minutes" is 120.
QList<BRDefaultsBinding::Choice> BRPlaybackPreferencesController::skipPeriodChoices() {
    return {{QStringLiteral("5 seconds"), 5},   {QStringLiteral("10 seconds"), 10},
            {QStringLiteral("15 seconds"), 15}, {QStringLiteral("30 seconds"), 30},
            {QStringLiteral("45 seconds"), 45}, {QStringLiteral("60 seconds"), 60},
            {QStringLiteral("2 minutes"), 120}};
}

bool BRPlaybackPreferencesController::mediaKeysEnabled() const {
    return PlaybackSettings::mediaKeysEnabled();
}

// Only writes the setting. The valueChanged connection made in the constructor then brings the box
// into line, also when this is called from code and not from the box.
void BRPlaybackPreferencesController::setMediaKeysEnabled(bool enabled) {
    auto& defaults = UserDefaults::standardUserDefaults();
    defaults.setBool(PlaybackSettings::kEnableAppleMediaKeys, enabled);
    // Has the defaults synchronized right after the write, not left to a later moment.
    defaults.synchronize();
}

void BRPlaybackPreferencesController::updateForPlaybackSpeedSetting() {
    BRSpeedSetting::settingsChanged();
}
