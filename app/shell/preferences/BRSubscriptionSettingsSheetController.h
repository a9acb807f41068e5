#pragma once

#include <QDialog>
#include <QPointer>

#include <array>
#include <functional>

class CDFeed;
class QCheckBox;
class QComboBox;
class QPushButton;

// The settings of one subscription that otherwise follow the global preferences. A value the
// user changes is written to the subscription at once and from then on is its own; the others
// follow the global preferences live. Reset returns the subscription to the global values.
class BRSubscriptionSettingsSheetController : public QDialog {
    Q_OBJECT
public:
    // The nine settings, in the order they are read.
    enum Setting {
        AutoRefresh,
        NewsMode,
        AutoCacheAudio,
        AutoCacheVideo,
        AutoDeleteAfterFinishedPlaying,
        AutoDeleteAfterMarkedAsPlayed,
        PlayerSkipBackPeriod,
        PlayerSkipForwardPeriod,
        PlaybackSpeed,
        SettingCount
    };

    static BRSubscriptionSettingsSheetController* windowControllerWithFeed(CDFeed* feed,
                                                                           QWidget* parent = nullptr);
    ~BRSubscriptionSettingsSheetController() override;

    // Shows the sheet on the window; the handler runs once, just before the sheet ends: true on
    // OK, false on Cancel.
    void beginSheetForWindow(QWidget* window, std::function<void(bool)> completionHandler);
    void confirm();
    void cancel();
    void reset();

    CDFeed* feed() const { return m_feed; }
    static QString keyForSetting(Setting setting);
    qint64 value(Setting setting) const { return m_values[setting]; }
    // Stores nothing when the value is the one shown; otherwise writes it to the subscription.
    void setValue(Setting setting, qint64 value);
    bool resetButtonEnabled() const;

    quint32 autoRefreshTag() const { return quint32(value(AutoRefresh)); }
    void setAutoRefreshTag(quint32 tag) { setValue(AutoRefresh, tag); }
    bool newsMode() const { return value(NewsMode) != 0; }
    void setNewsMode(bool on) { setValue(NewsMode, on); }
    bool autoCacheAudio() const { return value(AutoCacheAudio) != 0; }
    void setAutoCacheAudio(bool on) { setValue(AutoCacheAudio, on); }
    bool autoCacheVideo() const { return value(AutoCacheVideo) != 0; }
    void setAutoCacheVideo(bool on) { setValue(AutoCacheVideo, on); }
    bool autoDeleteAfterFinishedPlaying() const { return value(AutoDeleteAfterFinishedPlaying) != 0; }
    void setAutoDeleteAfterFinishedPlaying(bool on) { setValue(AutoDeleteAfterFinishedPlaying, on); }
    bool autoDeleteAfterMarkedAsPlayed() const { return value(AutoDeleteAfterMarkedAsPlayed) != 0; }
    void setAutoDeleteAfterMarkedAsPlayed(bool on) { setValue(AutoDeleteAfterMarkedAsPlayed, on); }
    quint32 playerSkipBackPeriodTag() const { return quint32(value(PlayerSkipBackPeriod)); }
    void setPlayerSkipBackPeriodTag(quint32 tag) { setValue(PlayerSkipBackPeriod, tag); }
    quint32 playerSkipForwardPeriodTag() const { return quint32(value(PlayerSkipForwardPeriod)); }
    void setPlayerSkipForwardPeriodTag(quint32 tag) { setValue(PlayerSkipForwardPeriod, tag); }
    quint32 playbackSpeedTag() const { return quint32(value(PlaybackSpeed)); }
    void setPlaybackSpeedTag(quint32 tag) { setValue(PlaybackSpeed, tag); }

    QComboBox* popUpButton(Setting setting) const;
    QCheckBox* checkBox(Setting setting) const;
    QPushButton* resetButton() const { return m_reset; }

protected:
    void reject() override;

private:
    void readProperties();
    BRSubscriptionSettingsSheetController(CDFeed* feed, QWidget* parent);
    static bool isBoolean(Setting setting);
    void showValues();
    void end(bool confirmed);

    CDFeed* m_feed = nullptr;
    std::array<qint64, SettingCount> m_values{};
    std::array<QWidget*, SettingCount> m_controls{};
    QPushButton* m_reset = nullptr;
    std::function<void(bool)> m_completionHandler;
    bool m_readingProperties = false;
    bool m_ended = false;
};
