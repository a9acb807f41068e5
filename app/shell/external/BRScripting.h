#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QPointer>

class BRScriptingServices;
class CDEpisode;
class CDFeed;

// Brimlet for scripts, as the interface "org.brimlet.Brimlet" on the session bus: the playback
// state, the volume and the position, the subscribed podcasts and seven playback commands.
// Podcasts are the objects <path>/podcast/<index> (the index in the list of podcasts) and their
// episodes <path>/podcast/<index>/episode/<index> (oldest first); an address names an object by
// its place, so it is only good until the library changes. Numbers that are not finite are
// ignored, and the volume is kept within 0.0...1.0, the position within the episode.
class BRScripting : public QObject {
    Q_OBJECT
public:
    explicit BRScripting(BRScriptingServices& services, QObject* parent = nullptr);
    ~BRScripting() override;

    // Offers the interface on the object that is exported at path (the object of the running
    // instance) and the podcasts below that path. False when the bus refused the podcasts' path.
    bool exportOn(QObject* exportedObject, const QDBusConnection& connection, const QString& path);

    bool isPlaying() const;
    double volume() const;
    void setVolume(double volume);
    double playerTime() const;
    void setPlayerTime(double seconds);
    double playableDuration() const;
    QList<CDFeed*> podcasts() const;
    // Oldest first, archived ones included.
    static QList<CDEpisode*> episodesOf(CDFeed* feed);
    // "/" (no object) for a feed or episode outside the lists.
    QDBusObjectPath pathOfPodcast(CDFeed* feed) const;
    QDBusObjectPath pathOfEpisode(CDEpisode* episode) const;
    QDBusObjectPath playingEpisodePath() const;
    QList<QDBusObjectPath> podcastPaths() const;
    // The podcast or episode at the path, or null.
    CDFeed* podcastAt(const QString& path) const;
    CDEpisode* episodeAt(const QString& path) const;
    // A podcast's or episode's properties by name.
    QVariantMap podcastProperties(CDFeed* feed) const;
    QVariantMap episodeProperties(CDEpisode* episode) const;

    void playPause();
    void play();
    void pause();
    void forward();
    void backward();
    void volumeUp();
    void volumeDown();

    QString path() const { return m_path; }

private:
    BRScriptingServices& m_services;
    QString m_path;
    QDBusConnection m_connection;
    bool m_exported = false;
    QPointer<QDBusAbstractAdaptor> m_adaptor;
};

class BRScriptingAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.brimlet.Brimlet")
    Q_PROPERTY(bool IsPlaying READ isPlaying)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(QDBusObjectPath PlayingEpisode READ playingEpisode)
    Q_PROPERTY(QList<QDBusObjectPath> Podcasts READ podcasts)
    Q_PROPERTY(double PlayableDuration READ playableDuration)
    Q_PROPERTY(double PlayerTime READ playerTime WRITE setPlayerTime)
public:
    BRScriptingAdaptor(QObject* exportedObject, BRScripting* scripting);

    bool isPlaying() const { return m_scripting->isPlaying(); }
    double volume() const { return m_scripting->volume(); }
    void setVolume(double volume) { m_scripting->setVolume(volume); }
    QDBusObjectPath playingEpisode() const { return m_scripting->playingEpisodePath(); }
    QList<QDBusObjectPath> podcasts() const { return m_scripting->podcastPaths(); }
    double playableDuration() const { return m_scripting->playableDuration(); }
    double playerTime() const { return m_scripting->playerTime(); }
    void setPlayerTime(double seconds) { m_scripting->setPlayerTime(seconds); }

public Q_SLOTS:
    void PlayPause() { m_scripting->playPause(); }
    void Play() { m_scripting->play(); }
    void Pause() { m_scripting->pause(); }
    void Forward() { m_scripting->forward(); }
    void Backward() { m_scripting->backward(); }
    void VolumeUp() { m_scripting->volumeUp(); }
    void VolumeDown() { m_scripting->volumeDown(); }

private:
    BRScripting* m_scripting;
};
