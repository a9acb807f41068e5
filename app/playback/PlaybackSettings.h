#pragma once

#include <QString>

// The playback settings in the user defaults: the keys they are stored under and typed reading
// with their defaults. The per-subscription settings (skip periods, speed, deleting after
// playing) are read through the episode's feed, which falls back to the user default of the same
// key; the preferences and the subscription sheet write them under these keys.
namespace PlaybackSettings {

// Per subscription, else global.
inline const QString kPlayerSkipBackPeriod = QStringLiteral("PlayerSkipBackPeriod");
inline const QString kPlayerSkipForwardPeriod = QStringLiteral("PlayerSkipForwardPeriod");
inline const QString kDefaultPlaybackSpeed = QStringLiteral("DefaultPlaybackSpeed");
inline const QString kAutoDeleteAfterFinishedPlaying = QStringLiteral("AutoDeleteAfterFinishedPlaying");

// Global.
inline const QString kPlaybackVolume = QStringLiteral("PlaybackVolume");
inline const QString kEnableContinuousPlaybackOfUpNext = QStringLiteral("EnableContinuousPlaybackOfUpNext");
inline const QString kReplayAfterPause = QStringLiteral("ReplayAfterPause");
inline const QString kEnableAppleMediaKeys = QStringLiteral("EnableAppleMediaKeys");
inline const QString kDisableAutoLock = QStringLiteral("DisableAutoLock");
inline const QString kEnableStreamingOver3G = QStringLiteral("EnableStreamingOver3G");

// The session across restarts.
inline const QString kPlaybackEpisode = QStringLiteral("PlaybackEpisode");
inline const QString kPlaybackPlaylist = QStringLiteral("PlaybackPlaylist");
inline const QString kTemporaryPlaybackPositions = QStringLiteral("TemporaryPlaybackPositions");

// A player window's, each prefixed with the window's name.
inline const QString kPlayerWindowFrame = QStringLiteral("PlayerWindowFrame");
inline const QString kPlayerWindowMode = QStringLiteral("PlayerWindowMode");
inline const QString kPlayerWindowContentFrame = QStringLiteral("PlayerWindowContentFrame");

// The volume chosen for playback, 0 to 1; full volume (never silence) until one is chosen or
// when the stored value cannot be read.
float volume();
void setVolume(float volume);
// The switches below read the stored value, else the application's registered default.
// Continue with the next episode of Up Next when one ends.
bool continuousPlaybackOfUpNext();
// Go back a little when playback resumes after a long pause.
bool replayAfterPause();
// Answer the keyboard's media keys.
bool mediaKeysEnabled();
// Keep the computer awake while the session plays.
bool preventSystemSleep();
// Play from the network over a cellular connection too.
bool streamingOverCellular();

} // namespace PlaybackSettings
