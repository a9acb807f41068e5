#include "BRScripting.h"

#include "BRScriptingServices.h"
#include "CDEpisode.h"
#include "CDFeed.h"

#include <QBuffer>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

const QString kPodcastInterface = QStringLiteral("org.brimlet.Brimlet.Podcast");
const QString kEpisodeInterface = QStringLiteral("org.brimlet.Brimlet.Episode");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
constexpr double kVolumeStep = 0.1;

QDBusObjectPath noObject() {
    return QDBusObjectPath(QStringLiteral("/"));
}

// The podcasts and their episodes below the scripting object's path.
class PodcastTree : public QDBusVirtualObject {
public:
    explicit PodcastTree(BRScripting* scripting) : QDBusVirtualObject(scripting), m_scripting(scripting) {}

    QString introspect(const QString& path) const override {
        if (m_scripting->episodeAt(path))
            return QStringLiteral(
                       "<interface name=\"%1\"><property name=\"Name\" type=\"s\" access=\"read\"/>"
                       "<property name=\"CleanTitle\" type=\"s\" access=\"read\"/>"
                       "<property name=\"Image\" type=\"ay\" access=\"read\"/>"
                       "<property name=\"Podcast\" type=\"o\" access=\"read\"/></interface>")
                .arg(kEpisodeInterface);
        if (m_scripting->podcastAt(path))
            return QStringLiteral(
                       "<interface name=\"%1\"><property name=\"Name\" type=\"s\" access=\"read\"/>"
                       "<property name=\"Link\" type=\"s\" access=\"read\"/>"
                       "<property name=\"Episodes\" type=\"ao\" access=\"read\"/></interface>")
                .arg(kPodcastInterface);
        return {};
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.interface() != kPropertiesInterface)
            return false;
        QVariantMap properties;
        QString interface;
        if (CDEpisode* episode = m_scripting->episodeAt(message.path())) {
            properties = m_scripting->episodeProperties(episode);
            interface = kEpisodeInterface;
        } else if (CDFeed* feed = m_scripting->podcastAt(message.path())) {
            properties = m_scripting->podcastProperties(feed);
            interface = kPodcastInterface;
        } else {
            connection.send(message.createErrorReply(QDBusError::UnknownObject,
                                                     QStringLiteral("No such podcast or episode")));
            return true;
        }
        const QList<QVariant> arguments = message.arguments();
        const QString asked = arguments.value(0).toString();
        if (!asked.isEmpty() && asked != interface) {
            connection.send(message.createErrorReply(QDBusError::UnknownInterface, asked));
            return true;
        }
        if (message.member() == QLatin1String("GetAll")) {
            connection.send(message.createReply(QVariant::fromValue(properties)));
        } else if (message.member() == QLatin1String("Get") &&
                   properties.contains(arguments.value(1).toString())) {
            connection.send(message.createReply(
                QVariant::fromValue(QDBusVariant(properties.value(arguments.value(1).toString())))));
        } else if (message.member() == QLatin1String("Set")) {
            connection.send(
                message.createErrorReply(QDBusError::PropertyReadOnly, QStringLiteral("Read-only")));
        } else {
            connection.send(
                message.createErrorReply(QDBusError::UnknownProperty, arguments.value(1).toString()));
        }
        return true;
    }

private:
    BRScripting* m_scripting;
};

} // namespace

BRScripting::BRScripting(BRScriptingServices& services, QObject* parent)
    : QObject(parent), m_services(services), m_connection(QStringLiteral("none")) {}

BRScripting::~BRScripting() {
    delete m_adaptor;
    if (m_exported)
        m_connection.unregisterObject(m_path + QStringLiteral("/podcast"), QDBusConnection::UnregisterTree);
}

bool BRScripting::exportOn(QObject* exportedObject, const QDBusConnection& connection, const QString& path) {
    m_path = path;
    m_connection = connection;
    m_adaptor = new BRScriptingAdaptor(exportedObject, this);
    m_exported = m_connection.registerVirtualObject(path + QStringLiteral("/podcast"), new PodcastTree(this),
                                                    QDBusConnection::SubPath);
    return m_exported;
}

bool BRScripting::isPlaying() const {
    return m_services.engineReady() && !m_services.enginePaused();
}

double BRScripting::volume() const {
    return m_services.volume();
}

void BRScripting::setVolume(double volume) {
    if (std::isfinite(volume))
        m_services.setVolume(std::clamp(volume, 0.0, 1.0));
}

double BRScripting::playerTime() const {
    return m_services.time();
}

void BRScripting::setPlayerTime(double seconds) {
    if (!std::isfinite(seconds))
        return;
    // Within the episode as far as it is known; a seek before the start goes to the start.
    const double duration = m_services.playableDuration();
    if (std::isfinite(duration) && duration > 0)
        seconds = std::min(seconds, duration);
    m_services.seekToTime(std::max(seconds, 0.0));
}

double BRScripting::playableDuration() const {
    return m_services.playableDuration();
}

QList<CDFeed*> BRScripting::podcasts() const {
    return m_services.podcasts();
}

QList<CDEpisode*> BRScripting::episodesOf(CDFeed* feed) {
    QList<CDEpisode*> episodes = feed->episodes();
    std::stable_sort(episodes.begin(), episodes.end(),
                     [](CDEpisode* a, CDEpisode* b) { return a->pubDate() < b->pubDate(); });
    return episodes;
}

QDBusObjectPath BRScripting::pathOfPodcast(CDFeed* feed) const {
    const qsizetype index = podcasts().indexOf(feed);
    return index < 0 ? noObject() : QDBusObjectPath(QStringLiteral("%1/podcast/%2").arg(m_path).arg(index));
}

QDBusObjectPath BRScripting::pathOfEpisode(CDEpisode* episode) const {
    if (!episode || !episode->feed())
        return noObject();
    const QDBusObjectPath podcast = pathOfPodcast(episode->feed());
    const qsizetype index = episodesOf(episode->feed()).indexOf(episode);
    if (podcast == noObject() || index < 0)
        return noObject();
    return QDBusObjectPath(QStringLiteral("%1/episode/%2").arg(podcast.path()).arg(index));
}

QDBusObjectPath BRScripting::playingEpisodePath() const {
    return pathOfEpisode(m_services.sessionEpisode());
}

QList<QDBusObjectPath> BRScripting::podcastPaths() const {
    QList<QDBusObjectPath> paths;
    const qsizetype count = podcasts().size();
    for (qsizetype index = 0; index < count; ++index)
        paths << QDBusObjectPath(QStringLiteral("%1/podcast/%2").arg(m_path).arg(index));
    return paths;
}

CDFeed* BRScripting::podcastAt(const QString& path) const {
    static const QRegularExpression pattern(QStringLiteral("^/podcast/(\\d{1,9})(?:/episode/\\d{1,9})?$"));
    if (!path.startsWith(m_path))
        return nullptr;
    const QRegularExpressionMatch match = pattern.match(path.mid(m_path.size()));
    if (!match.hasMatch())
        return nullptr;
    const QList<CDFeed*> feeds = podcasts();
    const int index = match.captured(1).toInt();
    return index < feeds.size() ? feeds[index] : nullptr;
}

CDEpisode* BRScripting::episodeAt(const QString& path) const {
    static const QRegularExpression pattern(QStringLiteral("/episode/(\\d{1,9})$"));
    const QRegularExpressionMatch match = pattern.match(path);
    CDFeed* feed = match.hasMatch() ? podcastAt(path) : nullptr;
    if (!feed)
        return nullptr;
    const QList<CDEpisode*> episodes = episodesOf(feed);
    const int index = match.captured(1).toInt();
    return index < episodes.size() ? episodes[index] : nullptr;
}

QVariantMap BRScripting::podcastProperties(CDFeed* feed) const {
    QVariantMap properties;
    properties.insert(QStringLiteral("Name"), feed->title());
    properties.insert(QStringLiteral("Link"),
                      feed->linkURL().isEmpty() ? QString() : feed->linkURL().absoluteString());
    QList<QDBusObjectPath> episodes;
    const QDBusObjectPath podcast = pathOfPodcast(feed);
    const qsizetype count = episodesOf(feed).size();
    for (qsizetype index = 0; index < count; ++index)
        episodes << QDBusObjectPath(QStringLiteral("%1/episode/%2").arg(podcast.path()).arg(index));
    properties.insert(QStringLiteral("Episodes"), QVariant::fromValue(episodes));
    return properties;
}

QVariantMap BRScripting::episodeProperties(CDEpisode* episode) const {
    CDFeed* feed = episode->feed();
    const QString feedTitle = feed ? feed->title() : QString();
    QVariantMap properties;
    properties.insert(QStringLiteral("Name"), episode->title());
    properties.insert(QStringLiteral("CleanTitle"), episode->cleanTitleUsingFeedTitle(feedTitle));
    properties.insert(QStringLiteral("Podcast"),
                      QVariant::fromValue(feed ? pathOfPodcast(feed) : noObject()));
    // The cached artwork as PNG; no bytes when it is not in the cache.
    QByteArray image;
    const Url imageURL =
        !episode->imageURL().isEmpty() ? episode->imageURL() : (feed ? feed->imageURL() : Url());
    if (!imageURL.isEmpty()) {
        const QImage artwork = m_services.cachedArtwork(imageURL);
        if (!artwork.isNull()) {
            QBuffer buffer(&image);
            buffer.open(QIODevice::WriteOnly);
            artwork.save(&buffer, "PNG");
        }
    }
    properties.insert(QStringLiteral("Image"), image);
    return properties;
}

void BRScripting::playPause() {
    if (m_services.engineHasOpenEpisode()) {
        if (m_services.enginePaused())
            m_services.play();
        else
            m_services.pause();
    } else if (CDEpisode* episode = m_services.sessionEpisode()) {
        m_services.playEpisode(episode);
    }
}

void BRScripting::play() {
    if (m_services.engineHasOpenEpisode() && m_services.enginePaused())
        m_services.play();
}

void BRScripting::pause() {
    if (m_services.engineHasOpenEpisode() && !m_services.enginePaused())
        m_services.pause();
}

void BRScripting::forward() {
    m_services.seekForward();
}

void BRScripting::backward() {
    m_services.seekBackward();
}

void BRScripting::volumeUp() {
    setVolume(std::min(volume() + kVolumeStep, 1.0));
}

void BRScripting::volumeDown() {
    setVolume(std::max(volume() - kVolumeStep, 0.0));
}

BRScriptingAdaptor::BRScriptingAdaptor(QObject* exportedObject, BRScripting* scripting)
    : QDBusAbstractAdaptor(exportedObject), m_scripting(scripting) {}
