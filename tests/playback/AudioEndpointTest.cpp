// Output devices: endpoints made from devices and their data sources, the system's current
// output, and the engine's choice in both modes (its own player routed, or the system's output
// changed and followed), with bursts of device changes handled once.
#include "BRPlayerContentViewController.h"
#include "BRWindowPlayerView.h"
#include "BRWindowPlayerViewModel.h"
#include "PlaybackFixture.h"
#include "Wait.h"

#include <QMenu>
#include <QSignalSpy>

namespace {

using Device = AudioDeviceService::Device;

// One device with two data sources, 101 and 102, so it yields two endpoints that share the
// identifier 7. Its empty manufacturer is what the check for a missing map key relies on.
Device builtIn() {
    return Device{7,
                  QStringLiteral("alsa_output.pci"),
                  QStringLiteral("Built-in Audio"),
                  QString(),
                  AudioDeviceService::fourCharCode("bltn"),
                  {{QStringLiteral("Speakers"), 101}, {QStringLiteral("Headphones"), 102}}};
}
// A device without data sources yields a single endpoint, named after the device itself and with
// source identifier 0. It is the one device here that has a manufacturer.
Device usb() {
    return Device{9,
                  QStringLiteral("alsa_output.usb"),
                  QStringLiteral("USB Headset"),
                  QStringLiteral("Acme"),
                  AudioDeviceService::fourCharCode("usb "),
                  {}};
}
// The "blue" transport code is what makes the endpoint count as Bluetooth and wireless; the
// headset's USB code does not.
Device bluetooth() {
    return Device{11,        QStringLiteral("bluez_sink.00"),          QStringLiteral("Earbuds"),
                  QString(), AudioDeviceService::fourCharCode("blue"), {}};
}

// Returns the first match by display name, which for a device with data sources is the name of the
// source. A name that is not listed gives a default-constructed endpoint, not a failure at this
// point.
BRAudioEndpoint endpointNamed(const QList<BRAudioEndpoint>& endpoints, const QString& name) {
    for (const BRAudioEndpoint& e : endpoints)
        if (e.displayName() == name)
            return e;
    return {};
}

TEST(AudioEndpoints, DevicesAndTheirDataSourcesBecomeEndpoints) {
    FakeAudioDeviceService devices;
    Device unnamed{12, QStringLiteral("nameless"), QString(), QString(), 0, {}};
    devices.devices = {builtIn(), usb(), unnamed, bluetooth()};

    const QVariantList described = BRAudioEndpoints::outputDevices(devices).value();
    ASSERT_EQ(described.size(), 3); // a device without a name is left out
    EXPECT_EQ(described[1].toMap().value(QStringLiteral("deviceManufacturer")).toString(),
              QStringLiteral("Acme"));
    EXPECT_FALSE(described[0].toMap().contains(QStringLiteral("deviceManufacturer")));

    const QList<BRAudioEndpoint> endpoints = BRAudioEndpoints::audioOutputEndpoints(devices);
    // Two for the built-in device's sources, one for the headset, one for the earbuds; the order
    // follows the device list and, within a device, its sources.
    ASSERT_EQ(endpoints.size(), 4);
    const BRAudioEndpoint speakers = endpoints[0], headphones = endpoints[1], headset = endpoints[2];
    EXPECT_EQ(speakers.identifier, headphones.identifier);
    EXPECT_NE(speakers.sourceIdentifier, headphones.sourceIdentifier);
    EXPECT_FALSE(speakers.isEqualToAudioEndpoint(headphones));
    EXPECT_EQ(speakers.displayName(), QStringLiteral("Speakers"));
    EXPECT_EQ(headphones.displayName(), QStringLiteral("Headphones"));
    EXPECT_EQ(headset.sourceIdentifier, 0u);
    EXPECT_EQ(headset.displayName(), QStringLiteral("USB Headset"));
    EXPECT_TRUE(headset.manufacturer.isEmpty()); // the enumeration leaves it empty
    EXPECT_FALSE(headset.isWireless());
    EXPECT_TRUE(endpoints[3].isBluetooth() && endpoints[3].isWireless());

    // Equal by device and data source alone.
    BRAudioEndpoint renamed = speakers;
    renamed.name = QStringLiteral("Other");
    renamed.UID = QStringLiteral("other");
    EXPECT_TRUE(renamed.isEqualToAudioEndpoint(speakers));

    devices.readable = false;
    // Unreadable devices give no value at all here, while the endpoint list turns that into an
    // empty list, so callers of the latter cannot tell failure from having no devices.
    EXPECT_FALSE(BRAudioEndpoints::outputDevices(devices).has_value());
    EXPECT_TRUE(BRAudioEndpoints::audioOutputEndpoints(devices).isEmpty());
}

TEST(AudioEndpoints, TheCurrentSystemOutputMatchesByDeviceAndDataSource) {
    FakeAudioDeviceService devices;
    devices.devices = {builtIn(), usb()};
    devices.defaultDevice = 7;
    devices.currentSources[7] = 102;
    const QList<BRAudioEndpoint> endpoints = BRAudioEndpoints::audioOutputEndpoints(devices);
    // The default device is 7 for both built-in endpoints, so only the current source, 102,
    // singles out the headphones.
    EXPECT_FALSE(BRAudioEndpoints::audioEndpointIsCurrentSystemOutput(devices, endpoints[0]));
    EXPECT_TRUE(BRAudioEndpoints::audioEndpointIsCurrentSystemOutput(devices, endpoints[1]));
    EXPECT_FALSE(BRAudioEndpoints::audioEndpointIsCurrentSystemOutput(devices, endpoints[2]));

    // Making the USB headset the system output: a device without data sources sets none.
    EXPECT_TRUE(BRAudioEndpoints::setAudioEndpointToCurrentSystemOutput(devices, endpoints[2]));
    EXPECT_TRUE(BRAudioEndpoints::audioEndpointIsCurrentSystemOutput(devices, endpoints[2]));
    EXPECT_TRUE(devices.sourceChanges.isEmpty());
    // Speakers: the device becomes the default and its data source is switched.
    EXPECT_TRUE(BRAudioEndpoints::setAudioEndpointToCurrentSystemOutput(devices, endpoints[0]));
    // This needs both steps: the default goes from 9 back to 7 and the source of 7 from 102 to
    // 101.
    EXPECT_TRUE(BRAudioEndpoints::audioEndpointIsCurrentSystemOutput(devices, endpoints[0]));
    EXPECT_TRUE(BRAudioEndpoints::setDataSourceOfAudioDeviceForEndpoint(devices, endpoints[2]));

    BRAudioEndpoint gone = endpoints[2];
    gone.identifier = 99;
    EXPECT_FALSE(BRAudioEndpoints::setAudioEndpointToCurrentSystemOutput(devices, gone));
}

class AudioEndpointEngineTest : public PlaybackFixture {
protected:
    void SetUp() override {
        // The base set-up comes first because it prepares audioDevices; the devices are then in
        // place before settle() lets the engine's deferred set-up read them.
        PlaybackFixture::SetUp();
        audioDevices->devices = {builtIn(), usb()};
        audioDevices->defaultDevice = 7;
        audioDevices->currentSources[7] = 101;
    }
    // The engine's hardware set-up runs one main-loop turn after it is made.
    void settle(bool perPlayer) {
        // The mode has to be set before the events run, because the set-up they carry out depends
        // on it.
        backend->routesAudio = perPlayer;
        runPendingEvents();
    }
    QList<BRAudioEndpoint> endpoints() const { return engine->availableAudioEndpoints(); }
};

TEST_F(AudioEndpointEngineTest, StartsOnTheSystemOutputAndRoutesOnlyItsOwnPlayer) {
    settle(true);
    EXPECT_EQ(engine->audioEndpoint().displayName(), QStringLiteral("Speakers"));

    // Headphones while the system plays through the speakers: the device's data source changes
    // (it is the device's) and the player is routed; the system's default stays.
    engine->setAudioEndpoint(endpointNamed(endpoints(), QStringLiteral("Headphones")));
    EXPECT_EQ(audioDevices->currentSources.value(7), 102u);
    EXPECT_TRUE(audioDevices->defaultChanges.isEmpty());
    EXPECT_EQ(backend->audioDevices.last(), QStringLiteral("alsa_output.pci"));

    engine->setAudioEndpoint(endpointNamed(endpoints(), QStringLiteral("USB Headset")));
    EXPECT_EQ(backend->audioDevices.last(), QStringLiteral("alsa_output.usb"));
    EXPECT_EQ(audioDevices->defaultDevice, 7u);

    // A new episode's player goes to the same device.
    backend->audioDevices.clear();
    // The records were cleared just before, so the one entry left can only come from the new
    // player being routed as it opens.
    session->playEpisode(library->add(QStringLiteral("a")), true, 0);
    EXPECT_EQ(backend->audioDevices, QStringList{QStringLiteral("alsa_output.usb")});

    // The system's choice changes: the engine keeps its own.
    audioDevices->setSystemDefault(9);
    // Device changes are handled after a short delay, which 0.2 seconds outlasts; checking earlier
    // would prove nothing.
    clock->advance(0.2);
    EXPECT_EQ(engine->audioEndpoint().displayName(), QStringLiteral("USB Headset"));
}

TEST_F(AudioEndpointEngineTest, WithoutAnOutputOfItsOwnTheEngineChangesAndFollowsTheSystemOutput) {
    settle(false);
    EXPECT_EQ(engine->audioEndpoint().displayName(), QStringLiteral("Speakers"));
    engine->setAudioEndpoint(endpointNamed(endpoints(), QStringLiteral("USB Headset")));
    EXPECT_EQ(audioDevices->defaultChanges, QList<quint64>{9});
    EXPECT_TRUE(backend->audioDevices.isEmpty());

    // Plugging in a device that the system switches to: the engine follows.
    audioDevices->setDevices({builtIn(), usb(), bluetooth()});
    // The new device is listed before it becomes the default, so that identifier 11 can be
    // resolved to an endpoint when the change is handled.
    audioDevices->setSystemDefault(11);
    clock->advance(0.2);
    EXPECT_EQ(engine->audioEndpoint().displayName(), QStringLiteral("Earbuds"));
    EXPECT_TRUE(engine->audioEndpoint().isWireless());
}

TEST_F(AudioEndpointEngineTest, ABurstOfDeviceChangesIsHandledOnce) {
    settle(false);
    // The spy is attached after settle(), so signals from the set-up are not counted.
    QSignalSpy handled(engine, &PlaybackManager::audioEndpointsChanged);
    audioDevices->setSystemDefault(9);
    clock->advance(0.03);
    audioDevices->setDevices({builtIn(), usb(), bluetooth()});
    clock->advance(0.03);
    audioDevices->setSystemDefault(7);
    // Changes came at 0, 0.03 and 0.06 seconds, and this step reaches 0.15. That nothing is
    // handled yet fits a wait of about 0.1 seconds that restarts with each change; counted from
    // the first one it would have ended already.
    clock->advance(0.09);
    EXPECT_EQ(handled.count(), 0);
    // Now 0.11 seconds have passed since the last change and 0.17 since the first, and the whole
    // burst gives one signal.
    clock->advance(0.02);
    EXPECT_EQ(handled.count(), 1);
    // Only the final state counts: device 7 with source 101, not the headset that was the default
    // in between.
    EXPECT_EQ(engine->audioEndpoint().displayName(), QStringLiteral("Speakers"));
    clock->advance(1);
    EXPECT_EQ(handled.count(), 1);
}

TEST_F(AudioEndpointEngineTest, AnOutputWhoseDeviceWentGivesWayToTheSystemOutput) {
    // Before the devices can be read the engine has no endpoint; it takes the system's once they come.
    audioDevices->readable = false;
    settle(true);
    EXPECT_TRUE(engine->audioEndpoint().isNull());
    audioDevices->readable = true;
    audioDevices->setDevices({builtIn(), usb()});
    clock->advance(0.2);
    EXPECT_EQ(engine->audioEndpoint().displayName(), QStringLiteral("Speakers"));

    engine->setAudioEndpoint(endpointNamed(endpoints(), QStringLiteral("USB Headset")));
    audioDevices->setDevices({builtIn()});
    clock->advance(0.2);
    EXPECT_EQ(engine->audioEndpoint().displayName(), QStringLiteral("Speakers"));
    // The player must be routed again as well, since it was still assigned to the headset that is
    // gone.
    EXPECT_EQ(backend->audioDevices.last(), QStringLiteral("alsa_output.pci"));
}

TEST_F(AudioEndpointEngineTest, TheEmbeddedPlayersMenuListsTheOutputsAndChoosesOne) {
    settle(true);
    // The clock is not advanced after this, so the menu must list the devices as they are now and
    // not wait for the change to be handled.
    audioDevices->setDevices({builtIn(), usb(), bluetooth()});
    BRWindowPlayerView view(engine, session);
    view.changeOutputDevice();
    ASSERT_TRUE(view.outputDeviceMenu());
    QStringList titles, checked;
    for (QAction* item : view.outputDeviceMenu()->actions()) {
        titles << item->text();
        if (item->isChecked())
            checked << item->text();
    }
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Speakers"), QStringLiteral("Headphones"),
                                   QStringLiteral("USB Headset"), QStringLiteral("Earbuds")}));
    EXPECT_EQ(checked, QStringList{QStringLiteral("Speakers")});
    EXPECT_EQ(view.viewModel()->airPlayButtonImage(), QStringLiteral("PBAirPlay"));

    view.outputDeviceMenu()->actions().at(3)->trigger();
    EXPECT_EQ(engine->audioEndpoint().displayName(), QStringLiteral("Earbuds"));
    EXPECT_EQ(backend->audioDevices.last(), QStringLiteral("bluez_sink.00"));
    // The image follows the kind of output: the built-in speakers gave "PBAirPlay", the wireless
    // earbuds give "PBAirPlaying".
    EXPECT_EQ(view.viewModel()->airPlayButtonImage(), QStringLiteral("PBAirPlaying"));
}

} // namespace
