/*
 * Publishes the player on D-Bus under the MPRIS interfaces, so that desktop media controls can
 * show and steer it. Two adaptors owned by the service object receive the calls and property
 * reads; commands go on to the engine, while status, metadata and position are worked out by the
 * service. In the other direction, signals from the engine and the session run announceState,
 * which compares a snapshot with the last published one and sends only the differences. No
 * property change is announced before registerOnBus has succeeded.
 */
#include "BRMprisService.h"

#include "AudioSession.h"
#include "CDEpisode.h"
#include "CDFeed.h"
#include "PlaybackManager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QRegularExpression>

#include <cmath>

namespace {

const QString kPlayerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Keeps the metadata from being read from an episode that is deleted or no longer belongs to a
// context.
bool usable(CDEpisode* episode) {
    return episode && !episode->isDeleted() && episode->managedObjectContext();
}

// The root interface: who the player is. It cannot raise a window or quit the application.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit MprisRootAdaptor(QObject* parent) : QDBusAbstractAdaptor(parent) {}
    bool canQuit() const { return false; }
    bool canRaise() const { return false; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Brimlet"); }
    QString desktopEntry() const { return QStringLiteral("brimlet"); }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }
public Q_SLOTS:
    void Raise() {}
    void Quit() {}
};

// Maps the player interface onto the engine. Without an engine, rate and volume read as 1.0,
// position as 0, and commands do nothing. The properties have no notify signals, so a new property
// that can change must also be added to announceState, or clients will not hear of its changes.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(bool CanGoNext READ canSkip)
    Q_PROPERTY(bool CanGoPrevious READ canSkip)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canSkip)
    Q_PROPERTY(bool CanSeek READ canSkip)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    explicit MprisPlayerAdaptor(BRMprisService* service)
        : QDBusAbstractAdaptor(service), m_service(service) {}

    QString playbackStatus() const { return m_service->playbackStatus(); }
    double rate() const {
        PlaybackManager* engine = m_service->engine();
        return engine ? PlaybackManager::rateForSpeedControl(engine->speedControl()) : 1.0;
    }
    void setRate(double rate) {
        // Only the speeds the player offers.
        if (PlaybackManager* engine = m_service->engine())
            for (int index = 0; index < 5; ++index)
                if (std::abs(PlaybackManager::rateForSpeedControl(index) - rate) < 0.005)
                    engine->setSpeedControl(index);
    }
    QVariantMap metadata() const { return m_service->metadata(); }
    double volume() const { return m_service->engine() ? double(m_service->engine()->volume()) : 1.0; }
    void setVolume(double volume) {
        // NaN has to be refused first, since std::clamp would let it through. Finite values are
        // limited: 1.3 becomes 1.0 and -0.2 becomes 0.
        if (PlaybackManager* engine = m_service->engine(); engine && std::isfinite(volume))
            engine->setVolume(float(std::clamp(volume, 0.0, 1.0)));
    }
    qlonglong position() const { return m_service->positionMicroseconds(); }
    double minimumRate() const { return PlaybackManager::rateForSpeedControl(2); }
    double maximumRate() const { return PlaybackManager::rateForSpeedControl(4); }
    bool canSkip() const { return m_service->canSkip(); }
    bool canPlay() const { return m_service->canPlay(); }
    bool canControl() const { return true; }

public Q_SLOTS:
    void PlayPause() {
        if (PlaybackManager* engine = m_service->engine())
            engine->mediaKeysTogglePlayPauseNotification();
    }
    void Play() {
        PlaybackManager* engine = m_service->engine();
        // The engine call is a toggle, so it is made only while paused; otherwise Play would pause
        // a running episode.
        if (engine && engine->isPaused())
            engine->mediaKeysTogglePlayPauseNotification();
    }
    void Pause() {
        PlaybackManager* engine = m_service->engine();
        if (engine && engine->playingEpisode() && !engine->isPaused())
            engine->pause();
    }
    // Stopping keeps the episode open where it is, as a pause does.
    void Stop() { Pause(); }
    // Next and Previous are the engine's forward and backward seeks, not steps through Up Next.
    // That is why CanGoNext and CanGoPrevious share canSkip with CanSeek.
    void Next() {
        if (PlaybackManager* engine = m_service->engine())
            engine->seekForward();
    }
    void Previous() {
        if (PlaybackManager* engine = m_service->engine())
            engine->seekBackward();
    }
    void Seek(qlonglong offset) {
        PlaybackManager* engine = m_service->engine();
        // The offset is relative, in microseconds, and may be negative. At 10 seconds, an offset
        // of -15000000 would give -5, which is raised to 0.
        if (engine && engine->isReady())
            engine->seekToTime(std::max(0.0, engine->time() + double(offset) / 1e6));
    }
    void SetPosition(const QDBusObjectPath& track, qlonglong position) {
        PlaybackManager* engine = m_service->engine();
        const QVariant current = m_service->metadata().value(QStringLiteral("mpris:trackid"));
        // The caller names the track it means. Comparing it with the current id keeps a late
        // request for the previous episode from moving the one that has since taken its place.
        if (!engine || !engine->isReady() || position < 0 || track != current.value<QDBusObjectPath>())
            return;
        const double seconds = double(position) / 1e6;
        // A position past the end is ignored, not shortened: with a duration of 1800 seconds,
        // 1900000000 microseconds has no effect. While the duration is still 0 this test is
        // skipped.
        if (engine->duration() > 0 && seconds > engine->duration())
            return;
        engine->seekToTime(seconds);
    }
    void OpenUri(const QString&) {}

Q_SIGNALS:
    void Seeked(qlonglong position);

private:
    BRMprisService* m_service;
};

} // namespace

BRMprisService::BRMprisService(PlaybackManager* engine, AudioSession* session, QObject* parent)
    : QObject(parent), m_engine(engine), m_session(session), m_connection(QString()) {
    // Both adaptors must be children of this object: QtDBus finds them there when the object is
    // registered with ExportAdaptors, and the parent deletes them.
    new MprisRootAdaptor(this);
    auto* player = new MprisPlayerAdaptor(this);
    if (engine) {
        // All these signals can share one handler because announceState works out for itself what
        // has changed; a signal that changes nothing sends nothing.
        for (auto signal : {&PlaybackManager::pausedChanged, &PlaybackManager::readyChanged,
                            &PlaybackManager::playingEpisodeChanged, &PlaybackManager::speedControlChanged,
                            &PlaybackManager::volumeChanged, &PlaybackManager::durationChanged})
            connect(engine, signal, this, &BRMprisService::announceState);
        // Position is not among the announced properties, since clients carry it forward
        // themselves from the rate. A jump has to be told through Seeked, in microseconds: 12.5
        // seconds is sent as 12500000.
        connect(engine, &PlaybackManager::didSeek, player,
                [player](double seconds) { Q_EMIT player->Seeked(qlonglong(std::llround(seconds * 1e6))); });
    }
    if (session)
        connect(session, &AudioSession::episodeChanged, this, &BRMprisService::announceState);
}

BRMprisService::~BRMprisService() {
    // A failed registerOnBus leaves m_registered false and has already withdrawn its object, so
    // there is nothing to undo in that case.
    if (m_registered) {
        m_connection.unregisterObject(QString::fromLatin1(kObjectPath));
        m_connection.unregisterService(m_serviceName);
    }
}

bool BRMprisService::registerOnBus(const QDBusConnection& connection) {
    m_connection = connection;
    if (!m_connection.isConnected()) {
        m_lastError = QStringLiteral("no session bus");
        return false;
    }
    // The object is exported before a name is requested, so a client that reacts to the name
    // appearing finds the player already there.
    if (!m_connection.registerObject(QString::fromLatin1(kObjectPath), this,
                                     QDBusConnection::ExportAdaptors)) {
        m_lastError = QStringLiteral("the player's object path is taken");
        return false;
    }
    // Another player of ours on this bus (a test, a second session's instance) keeps the plain
    // name: this one then takes the instance form the MPRIS naming allows.
    const QString plain = QString::fromLatin1(kServiceName);
    // The plain name is tried first. With process id 4321 the second attempt adds ".instance4321"
    // to it.
    for (const QString& name :
         {plain, plain + QStringLiteral(".instance%1").arg(QCoreApplication::applicationPid())}) {
        if (m_connection.registerService(name)) {
            m_serviceName = name;
            break;
        }
    }
    // Neither name was granted. The error text is fetched before the object is withdrawn, as a
    // later call on the connection could replace it.
    if (m_serviceName.isEmpty()) {
        m_lastError = m_connection.lastError().message();
        m_connection.unregisterObject(QString::fromLatin1(kObjectPath));
        return false;
    }
    m_registered = true;
    // This is the baseline for the first comparison in announceState. Keys not listed here, such
    // as Rate and Volume, compare with an invalid value there and so go out with the first
    // announcement.
    m_published = {{QStringLiteral("PlaybackStatus"), playbackStatus()},
                   {QStringLiteral("Metadata"), metadata()},
                   {QStringLiteral("CanPlay"), canPlay()},
                   {QStringLiteral("CanGoNext"), canSkip()}};
    return true;
}

// The missing episode is tested before the pause state, so an engine with nothing loaded reports
// "Stopped" whether or not it is paused. The three words are the values MPRIS defines.
QString BRMprisService::playbackStatus() const {
    if (!m_engine || !m_engine->playingEpisode())
        return QStringLiteral("Stopped");
    return m_engine->isPaused() ? QStringLiteral("Paused") : QStringLiteral("Playing");
}

QVariantMap BRMprisService::metadata() const {
    CDEpisode* episode = m_engine ? m_engine->playingEpisode() : nullptr;
    // The engine's episode comes first. The session's current episode stands in when the engine
    // has none, so controls can show what Play would concern.
    if (!usable(episode))
        episode = m_session ? m_session->episode() : nullptr;
    if (!usable(episode))
        return {{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(QStringLiteral(
                                                      "/org/mpris/MediaPlayer2/TrackList/NoTrack")))}};
    // Object paths allow only letters, digits and "_": the episode's hash is hexadecimal.
    QString hash = episode->objectHash();
    // A hash that does not fit is replaced by its MD5 in hexadecimal, 32 characters that a path
    // allows. The same hash gives the same track id each time, which SetPosition needs for its
    // comparison.
    if (hash.isEmpty() || hash.contains(QRegularExpression(QStringLiteral("[^0-9A-Za-z_]"))))
        hash = QString::fromLatin1(QCryptographicHash::hash(hash.toUtf8(), QCryptographicHash::Md5).toHex());
    QVariantMap result{
        {QStringLiteral("mpris:trackid"),
         QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/brimlet/episode/e") + hash))},
        {QStringLiteral("xesam:title"), episode->title()}};
    CDFeed* feed = episode->feed();
    // With a feed, the plain title set above is replaced by the one cleaned with the feed's title.
    if (feed) {
        result.insert(QStringLiteral("xesam:album"), feed->title());
        result.insert(QStringLiteral("xesam:title"), episode->cleanTitleUsingFeedTitle(feed->title()));
    }
    // MPRIS defines the artist as a list of strings, so a single author is wrapped in one as well.
    if (!episode->author().isEmpty())
        result.insert(QStringLiteral("xesam:artist"), QStringList{episode->author()});
    // The engine's duration counts only if it is playing this very episode; otherwise the length
    // of another one could be shown. The stored duration is the fallback, and if that is not
    // positive either, the length entry is left out. A length of 1800.5 seconds is sent as
    // 1800500000.
    double length = m_engine && m_engine->playingEpisode() == episode ? m_engine->duration() : 0;
    if (!(length > 0))
        length = double(episode->duration());
    if (length > 0)
        result.insert(QStringLiteral("mpris:length"), qlonglong(std::llround(length * 1e6)));
    Url art = episode->imageURL();
    if (art.isEmpty() && feed)
        art = feed->imageURL();
    // Only web addresses: a desktop shell fetches what it is given.
    if (art.isHttp())
        result.insert(QStringLiteral("mpris:artUrl"), art.string());
    return result;
}

qlonglong BRMprisService::positionMicroseconds() const {
    if (!m_engine || !m_engine->isReady())
        return 0;
    return qlonglong(std::llround(m_engine->time() * 1e6));
}

// An episode waiting in the session is enough for CanPlay, even before the engine is ready;
// canSkip needs a ready engine, as there is no position to move from until then.
bool BRMprisService::canPlay() const {
    return m_engine && (m_engine->isReady() || (m_session && m_session->episode()));
}

bool BRMprisService::canSkip() const {
    return m_engine && m_engine->isReady();
}

void BRMprisService::announceState() {
    // Returning before m_published is touched leaves the baseline to registerOnBus.
    if (!m_registered)
        return;
    // The snapshot must hold each property that is to be announced, under its exact D-Bus name,
    // because the comparison below sees only these keys.
    const QVariantMap now{{QStringLiteral("PlaybackStatus"), playbackStatus()},
                          {QStringLiteral("Metadata"), metadata()},
                          {QStringLiteral("Rate"),
                           PlaybackManager::rateForSpeedControl(m_engine ? m_engine->speedControl() : 0)},
                          {QStringLiteral("Volume"), m_engine ? double(m_engine->volume()) : 1.0},
                          {QStringLiteral("CanPlay"), canPlay()},
                          {QStringLiteral("CanPause"), canSkip()},
                          {QStringLiteral("CanSeek"), canSkip()},
                          {QStringLiteral("CanGoNext"), canSkip()},
                          {QStringLiteral("CanGoPrevious"), canSkip()}};
    QVariantMap changed;
    // If only the pause state has changed, for example, PlaybackStatus is sent without the
    // metadata. The metadata itself is compared and sent as one map, so a new length resends the
    // title too.
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (m_published.value(it.key()) != it.value())
            changed.insert(it.key(), it.value());
    m_published = now;
    announce(changed);
}

void BRMprisService::announce(const QVariantMap& changed) {
    if (!m_registered || changed.isEmpty())
        return;
    // The signal is built by hand because Qt's adaptors do not send PropertiesChanged themselves.
    // Its arguments are the interface, the changed values and the names of properties to be read
    // again; that last list is empty since the values are included.
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << kPlayerInterface << changed << QStringList();
    m_connection.send(signal);
}

#include "BRMprisService.moc"
