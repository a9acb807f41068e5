// The output devices of a real PulseAudio server: a private daemon with two null sinks, started
// for these tests only and skipped with a message where it cannot start. The devices are read,
// changes arrive on the main thread, and the engine's choice routes its player to the sink.
#include "AudioSession.h"
#include "FakePlaybackLibrary.h"
#include "FakePowerAssertions.h"
#include "FakeSleepMonitor.h"
#include "MpvTestMedia.h"
#include "PlaybackStartup.h"
#include "PlaybackTestPorts.h"
#include "PulseAudioDeviceService.h"
#include "TempHome.h"
#include "Wait.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The download of every episode is the tone.
class ToneDownloads : public PlaybackDownloads {
public:
    bool episodeIsCached(CDEpisode*) override { return true; }
    // The same 30-second tone stands behind any episode, so playback needs no network and lasts
    // long enough for the sink to be changed midway.
    Url URLForCachedEpisode(CDEpisode*) override { return Url::fromLocalFile(MpvTestMedia::tone(30)); }
    void removeCacheForEpisode(CDEpisode*, bool) override {}
};

// Starts the private daemon for each test and connects the service to it. The tests can count on
// exactly two sinks at the start, brimlet_one and brimlet_two, with nothing else attached.
class PulseAudioDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
        if (pulseaudio.isEmpty())
            GTEST_SKIP() << "pulseaudio is not installed: the sound server's devices are not tested";
        ASSERT_TRUE(dir.isValid());
        socket = dir.filePath(QStringLiteral("native"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Home, runtime and configuration folders all point into the temporary directory, so the
        // daemon neither reads the user's PulseAudio settings nor collides with a sound server
        // already running.
        for (const char* name : {"HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME"})
            env.insert(QString::fromLatin1(name), dir.path());
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir.filePath(QStringLiteral("run")));
        env.insert(QStringLiteral("PULSE_STATE_PATH"), dir.filePath(QStringLiteral("state")));
        // Without the session bus address the daemon does not find the user's desktop session
        // through the environment.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        daemon.setProcessEnvironment(env);
        daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The -n option skips the default startup script, so only the modules listed here are
        // loaded. An idle time of -1 keeps the daemon alive while no client is connected, and
        // anonymous access spares the clients a shared cookie file.
        daemon.start(pulseaudio,
                     {QStringLiteral("--daemonize=no"), QStringLiteral("-n"),
                      QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
                      QStringLiteral("--log-level=error"),
                      QStringLiteral("--load=module-native-protocol-unix auth-anonymous=1 socket=") + socket,
                      QStringLiteral("--load=module-null-sink sink_name=brimlet_one "
                                     "sink_properties=device.description=One"),
                      QStringLiteral("--load=module-null-sink sink_name=brimlet_two "
                                     "sink_properties=device.description=Two")});
        if (!daemon.waitForStarted(10000))
            GTEST_SKIP() << "a private pulseaudio daemon could not be started";
        server = QStringLiteral("unix:") + socket;
        devices = std::make_unique<PulseAudioDeviceService>(server);
        // Readiness is tested first because outputDevices() returns an optional that is
        // dereferenced right after. Waiting for both sinks means that no test starts with a
        // half-filled list.
        if (!waitUntil([&] { return devices->isReady() && devices->outputDevices()->size() == 2; }))
            GTEST_SKIP() << "the private pulseaudio daemon did not answer";
    }
    void TearDown() override {
        // The client goes before its server, so the service is not left watching a daemon that is
        // shutting down. Where a test has taken the service over, the pointer is already null and
        // this does nothing.
        devices.reset();
        if (daemon.state() != QProcess::NotRunning) {
            daemon.terminate();
            // The daemon gets five seconds to end on its own before it is killed; the second wait
            // collects the process before QProcess is destroyed.
            if (!daemon.waitForFinished(5000))
                daemon.kill();
            daemon.waitForFinished(5000);
        }
    }

    AudioDeviceService::Device sinkNamed(const QString& uid) const {
        const QList<AudioDeviceService::Device> listed =
            devices->outputDevices().value_or(QList<AudioDeviceService::Device>());
        for (const AudioDeviceService::Device& device : listed)
            if (device.uid == uid)
                return device;
        // An unknown uid gives a default-made device, so callers see a mismatch in the name or
        // identifier and no crash.
        return {};
    }
    // Runs pactl against the private daemon.
    QString pactl(const QStringList& arguments) const {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The server is set for the child process only; the test's own environment stays as it is.
        env.insert(QStringLiteral("PULSE_SERVER"), server);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral("pactl"), arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAllStandardOutput());
    }
    // The sink each playing stream goes to.
    QList<quint64> sinksOfStreams() const {
        QList<quint64> sinks;
        for (const QString& line :
             pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")})
                 .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            sinks.append(line.section(QLatin1Char('\t'), 1, 1).toULongLong());
        return sinks;
    }

    QTemporaryDir dir;
    QString socket;
    QString server;
    QProcess daemon;
    std::unique_ptr<PulseAudioDeviceService> devices;
};

TEST_F(PulseAudioDevicesTest, SinksAreDevicesAndTheirChangesArriveOnTheMainThread) {
    const AudioDeviceService::Device one = sinkNamed(QStringLiteral("brimlet_one"));
    const AudioDeviceService::Device two = sinkNamed(QStringLiteral("brimlet_two"));
    EXPECT_EQ(one.name, QStringLiteral("One"));
    EXPECT_EQ(two.name, QStringLiteral("Two"));
    EXPECT_TRUE(two.dataSources.isEmpty());
    // The first sink loaded is the server's default as long as nobody chooses another.
    EXPECT_EQ(devices->defaultOutputDevice(), std::optional<quint64>(one.identifier));

    int offMainThread = 0;
    int listChanges = 0;
    // The comparison adds 0 or 1, so the counter holds the number of notices seen on a thread
    // other than the application's.
    auto check = [&] { offMainThread += QThread::currentThread() != qApp->thread(); };
    QObject::connect(devices.get(), &AudioDeviceService::devicesChanged, devices.get(), [&] {
        check();
        ++listChanges;
    });
    QObject::connect(devices.get(), &AudioDeviceService::defaultOutputDeviceChanged, devices.get(), check);

    ASSERT_TRUE(devices->setDefaultOutputDevice(two.identifier));
    // The setter's result only says that the request was taken; the new default is read back once
    // the server has reported it.
    EXPECT_TRUE(
        waitUntil([&] { return devices->defaultOutputDevice() == std::optional<quint64>(two.identifier); }));
    // Asked of the server through a separate client, so the check does not rest on the service's
    // own record alone.
    EXPECT_TRUE(pactl({QStringLiteral("info")}).contains(QStringLiteral("Default Sink: brimlet_two")));

    // A device plugged in.
    pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
           QStringLiteral("sink_name=brimlet_three")});
    // The list must grow by itself after the module is loaded, as nothing here asks the service to
    // refresh.
    EXPECT_TRUE(waitUntil([&] { return devices->outputDevices()->size() == 3; }));
    EXPECT_GE(listChanges, 1);
    EXPECT_EQ(offMainThread, 0);

    // Only output devices: the sinks' monitors, which are inputs, are not listed.
    const QList<AudioDeviceService::Device> listed =
        devices->outputDevices().value_or(QList<AudioDeviceService::Device>());
    for (const AudioDeviceService::Device& device : listed)
        EXPECT_FALSE(device.uid.endsWith(QStringLiteral(".monitor"))) << device.uid.toStdString();
}

TEST_F(PulseAudioDevicesTest, ChoosingASinkRoutesTheEnginesPlayerThere) {
    // Checked before any global state is changed, because ToneDownloads needs the file to exist.
    if (MpvTestMedia::tone(30).isEmpty())
        GTEST_SKIP() << "ffmpeg is not installed";
    TempHome home;
    // libmpv's PulseAudio output finds the private daemon through the environment.
    const QByteArray savedServer = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", server.toUtf8());
    // Ownership moves from the fixture to a shared pointer, because the playback environment keeps
    // its services shared. From here on the fixture's devices is null, so sinkNamed() must not be
    // called in this test.
    std::shared_ptr<PulseAudioDeviceService> shared(devices.release());
    PlaybackEnvironment environment;
    auto library = std::make_shared<FakePlaybackLibrary>();
    environment.library = library;
    environment.downloads = std::make_shared<ToneDownloads>();
    environment.power = std::make_shared<FakePowerAssertions>();
    environment.sleepMonitor = std::make_shared<FakeSleepMonitor>();
    environment.audioDevices = shared;
    // Each player made by this factory plays through PulseAudio, where the routing can be
    // observed, instead of the silent output used by other tests.
    environment.backends = std::make_shared<TestMediaBackends>([] {
        MpvMediaBackend::Options options = MpvTestMedia::headlessOptions(false);
        options.audioOutput = QStringLiteral("pulse");
        return new MpvMediaBackend(options);
    });
    // Named as the program names itself at start.
    const QString savedName = QCoreApplication::applicationName();
    const QVariant savedDesktopName = qApp->property("desktopFileName");
    QCoreApplication::setApplicationName(QStringLiteral("Brimlet"));
    qApp->setProperty("desktopFileName", QStringLiteral("brimlet"));
    PlaybackStartup started;
    started.launch(environment);
    PlaybackManager* engine = started.engine;
    EXPECT_TRUE(engine->hasPerPlayerOutput());
    // The engine starts on the system's output.
    ASSERT_TRUE(waitUntil([&] { return engine->audioEndpoint().UID == QLatin1String("brimlet_one"); }));

    BRAudioEndpoint two;
    for (const BRAudioEndpoint& endpoint : engine->availableAudioEndpoints())
        if (endpoint.displayName() == QLatin1String("Two"))
            two = endpoint;
    // A default-made endpoint is null, so this fails if the loop found no endpoint with that name.
    ASSERT_FALSE(two.isNull());
    // Chosen before playback starts, so the choice has to be remembered and applied to a player
    // that opens later.
    engine->setAudioEndpoint(two);

    started.session->playEpisode(library->add(QStringLiteral("tone")), true, 0);
    // The whole list is compared, so this waits for exactly one stream and for that stream to be
    // on the second sink; an empty list while the player is still opening just keeps the wait
    // going.
    EXPECT_TRUE(waitUntil([&] { return sinksOfStreams() == QList<quint64>{two.identifier}; }))
        << pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")})
               .toStdString();
    // The mixer lists the stream under the program's name and icon.
    const QString streams = pactl({QStringLiteral("list"), QStringLiteral("sink-inputs")});
    EXPECT_TRUE(streams.contains(QStringLiteral("application.name = \"Brimlet\""))) << streams.toStdString();
    EXPECT_TRUE(streams.contains(QStringLiteral("application.icon_name = \"brimlet\"")))
        << streams.toStdString();
    // The system's default output is left alone.
    EXPECT_TRUE(pactl({QStringLiteral("info")}).contains(QStringLiteral("Default Sink: brimlet_one")));

    // Back to the first sink while playing: the stream moves.
    BRAudioEndpoint one;
    for (const BRAudioEndpoint& endpoint : engine->availableAudioEndpoints())
        if (endpoint.displayName() == QLatin1String("One"))
            one = endpoint;
    // The episode is not started again, so the stream that is already playing has to change sinks.
    engine->setAudioEndpoint(one);
    EXPECT_TRUE(waitUntil([&] { return sinksOfStreams() == QList<quint64>{one.identifier}; }));

    started.quit();
    QCoreApplication::setApplicationName(savedName);
    qApp->setProperty("desktopFileName", savedDesktopName);
    // Gives up the test's own reference after playback has quit and before TearDown stops the
    // daemon.
    shared.reset();
    // qgetenv returns a null array for a variable that was not set, which differs from one set to
    // nothing, so the variable is removed in the first case and restored otherwise.
    if (savedServer.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", savedServer);
}

} // namespace
