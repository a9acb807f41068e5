#pragma once

#include "BRDefaultsBinding.h"
#include "PreferencesController.h"

class QCheckBox;
class QComboBox;

// The Playback pane: the global speed, skip periods and playback switches, applied at once; a
// changed speed reaches the playing episode at once.
class BRPlaybackPreferencesController : public BRPreferencesPane {
    Q_OBJECT
public:
    explicit BRPlaybackPreferencesController(QWidget* parent = nullptr);

    // The choices the speed, skip-back and skip-forward pop-ups offer (shared with the
    // subscription settings sheet).
    static QList<BRDefaultsBinding::Choice> speedChoices();
    static QList<BRDefaultsBinding::Choice> skipPeriodChoices();

    bool mediaKeysEnabled() const;
    void setMediaKeysEnabled(bool enabled);
    bool mediaKeysChangable() const { return true; }

    void updateForPlaybackSpeedSetting();

    QComboBox* speedPopUpButton() const { return m_speed; }
    QComboBox* skipBackPopUpButton() const { return m_skipBack; }
    QComboBox* skipForwardPopUpButton() const { return m_skipForward; }
    QCheckBox* enableMediaKeysButton() const { return m_mediaKeys; }
    QCheckBox* continuousPlaybackButton() const { return m_continuous; }

private:
    QComboBox* m_speed = nullptr;
    QComboBox* m_skipBack = nullptr;
    QComboBox* m_skipForward = nullptr;
    QCheckBox* m_mediaKeys = nullptr;
    QCheckBox* m_continuous = nullptr;
    QCheckBox* m_replay = nullptr;
};
