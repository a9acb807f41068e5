#include "BRDefaultScriptingServices.h"

#include "AudioSession.h"
#include "DatabaseManager.h"
#include "ImageCacheManager.h"
#include "PlaybackManager.h"

namespace {
PlaybackManager* engine() {
    return PlaybackManager::playbackManager();
}
} // namespace

bool BRDefaultScriptingServices::engineReady() {
    return engine()->isReady();
}
bool BRDefaultScriptingServices::enginePaused() {
    return engine()->isPaused();
}
bool BRDefaultScriptingServices::engineHasOpenEpisode() {
    return engine()->playingEpisode() != nullptr;
}
void BRDefaultScriptingServices::play() {
    engine()->play();
}
void BRDefaultScriptingServices::pause() {
    engine()->pause();
}
void BRDefaultScriptingServices::seekForward() {
    engine()->seekForward();
}
void BRDefaultScriptingServices::seekBackward() {
    engine()->seekBackward();
}
double BRDefaultScriptingServices::volume() {
    return engine()->volume();
}
void BRDefaultScriptingServices::setVolume(double volume) {
    engine()->setVolume(float(volume));
}
double BRDefaultScriptingServices::time() {
    return engine()->time();
}
void BRDefaultScriptingServices::seekToTime(double seconds) {
    engine()->seekToTime(seconds);
}
double BRDefaultScriptingServices::playableDuration() {
    return engine()->playableDuration();
}
CDEpisode* BRDefaultScriptingServices::sessionEpisode() {
    return AudioSession::sharedAudioSession()->episode();
}
void BRDefaultScriptingServices::playEpisode(CDEpisode* episode) {
    AudioSession::sharedAudioSession()->playEpisode(episode, true, 0);
}
QList<CDFeed*> BRDefaultScriptingServices::podcasts() {
    return DatabaseManager::sharedDatabaseManager()->visibleFeeds();
}
QImage BRDefaultScriptingServices::cachedArtwork(const Url& url) {
    return ImageCacheManager::sharedImageCacheManager()->localImageForImageURL(url, 320, false);
}
