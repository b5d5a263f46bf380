// The microphone list, its hot-plug news and the stored audio choices, on a
// real PulseAudio server of the test's own (sources are loaded and unloaded
// with pactl, which other test programs must not see).
#include "base/EventPump.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "record/AudioDeviceManager.h"
#include "record/AudioManager.h"
#include "support/OwnSoundServer.h"
#include "support/TestEnv.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace daderuz;
using record::AudioDevice;
using record::AudioManager;

namespace {

using test::OwnSoundServer;

// Pulls the device ids out of a notification entry that holds a QList<AudioDevice>; an entry of
// any other type gives an empty list.
QStringList ids(const QVariant& list)
{
    QStringList out;
    for (const AudioDevice& d : list.value<QList<AudioDevice>>())
        out << d.id;
    return out;
}

class AudioManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QString error;
        // Each test runs on a PulseAudio server of its own and is skipped as a missing rig if none
        // starts; the handle from useInThisProcess is held for the whole test.
        m_sound = test::OwnSoundServer::start(&error);
        DZ_REQUIRE_RIG(m_sound, "PulseAudio: " + error.toStdString());
        m_useSound = m_sound->useInThisProcess();
        // The rig's microphone: a sink to play into and its monitor remapped as a source.
        ASSERT_GE(OwnSoundServer::loadModule("module-null-sink sink_name=micsrc"), 0);
        ASSERT_GE(OwnSoundServer::loadModule("module-remap-source source_name=mic master=micsrc.monitor"), 0);
        // Both audio notifications are observed with delivery on the posting thread and collected
        // in the order they come, for takePosts.
        for (const char* name : {base::notifications::kAudioDidChange, base::notifications::kAudioDevicesDidChange})
            m_tokens.push_back(base::NotificationCenter::defaultCenter().addObserver(
                QString::fromLatin1(name), base::NotificationCenter::Delivery::PostingThread,
                [this](const base::Notification& n) { m_posts.push_back(n); }));
    }

    std::unique_ptr<AudioManager> makeManager()
    {
        // The manager lists its devices in the background; each test waits up to 10 s for the
        // first listing before using it.
        auto manager = std::make_unique<AudioManager>(m_devices, m_ud);
        EXPECT_TRUE(test::pumpUntil([&] { return manager->isLoaded(); }, 10000));
        return manager;
    }

    static void select(AudioManager& manager, const std::optional<AudioDevice>& device)
    {
        // selectMicrophone completes through its callback, so events are pumped until that runs or
        // 10 s pass.
        bool done = false;
        manager.selectMicrophone(device, [&] { done = true; });
        EXPECT_TRUE(test::pumpUntil([&] { return done; }, 10000));
    }

    // What the settings file holds, read afresh.
    [[nodiscard]] QVariant stored(const char* key)
    {
        m_ud.sync(); // the store writes its file on a thread of its own
        // A fresh QSettings over the file is read, so only what reached the disk counts.
        return QSettings(m_ud.filePath(), QSettings::IniFormat).value(QString::fromLatin1(key));
    }

    // Hands back the posts so far and empties the list, so each check sees only the news since the
    // last call.
    std::vector<base::Notification> takePosts() { return std::exchange(m_posts, {}); }

    std::unique_ptr<test::OwnSoundServer> m_sound;
    std::shared_ptr<void> m_useSound;
    // Declared in this order because members are built in order: the temporary folder before the
    // settings file inside it, and the settings before the device manager made over them.
    QTemporaryDir m_dir;
    base::UserDefaults m_ud{m_dir.filePath(QStringLiteral("settings.conf"))};
    record::AudioDeviceManager m_devices{m_ud};
    std::vector<base::NotificationCenter::Token> m_tokens;
    std::vector<base::Notification> m_posts;
};

TEST_F(AudioManagerTest, FollowsTheServersMicrophonesAndClearsAVanishedSelection)
{
    // The device manager lists sources directly, leaving monitors out, so only the remapped mic
    // counts.
    const auto listed = m_devices.microphoneDevices();
    ASSERT_EQ(listed.size(), 1u) << "the monitors of \"sys\" and \"micsrc\" are no microphones";
    EXPECT_EQ(listed[0].name, "mic");
    EXPECT_FALSE(listed[0].sampleSpec.empty());

    auto manager = makeManager();
    // Loading posts two notes: the device news with mic added and none removed, then the stored
    // choices, which in a fresh settings file hold no enabled microphone.
    auto posts = takePosts();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].name, QLatin1String("AudioDevicesDidChange"));
    EXPECT_EQ(ids(posts[0].userInfo.value(QStringLiteral("addedDevices"))), QStringList{QStringLiteral("mic")});
    EXPECT_TRUE(ids(posts[0].userInfo.value(QStringLiteral("removedDevices"))).isEmpty());
    // The stored choices, once read, are announced to whoever read too early.
    EXPECT_EQ(posts[1].name, QLatin1String("AudioDidChange"));
    EXPECT_FALSE(posts[1].userInfo.value(QStringLiteral("isMicrophoneEnabled")).toBool());
    EXPECT_FALSE(manager->selectedMicrophone());

    // A microphone plugged in: it alone is announced.
    ASSERT_GE(OwnSoundServer::loadModule("module-null-sink sink_name=usbsink"), 0);
    // A second remapped source with a description of its own; the listed name comes from that
    // description, as checked below.
    const int usb = OwnSoundServer::loadModule("module-remap-source source_name=usbmic master=usbsink.monitor "
                               "source_properties=device.description=USB_Mic");
    ASSERT_GE(usb, 0);
    ASSERT_TRUE(test::pumpUntil([&] { return manager->availableMicrophones().size() == 2; }, 10000));
    test::pumpUntil([] { return false; }, 300); // any further news would arrive meanwhile
    posts = takePosts();
    // Only the newly added device is announced as added, and availableDevices carries the whole
    // list in listing order, which lets index 1 below be usbmic.
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(ids(posts[0].userInfo.value(QStringLiteral("addedDevices"))), QStringList{QStringLiteral("usbmic")});
    EXPECT_TRUE(ids(posts[0].userInfo.value(QStringLiteral("removedDevices"))).isEmpty());
    EXPECT_EQ(ids(posts[0].userInfo.value(QStringLiteral("availableDevices"))),
              (QStringList{QStringLiteral("mic"), QStringLiteral("usbmic")}));

    const AudioDevice usbMic = manager->availableMicrophones()[1];
    EXPECT_EQ(usbMic.name, QLatin1String("USB_Mic"));
    select(*manager, usbMic);
    // Selecting stores the device's id under kMicDeviceID.
    EXPECT_EQ(stored(base::settings::kMicDeviceID).toString(), QLatin1String("usbmic"));
    takePosts();

    // The chosen one unplugged: removed, then no microphone.
    ASSERT_EQ(test::run("pactl unload-module " + std::to_string(usb)), 0);
    ASSERT_TRUE(test::pumpUntil([&] { return m_posts.size() >= 2; }, 10000));
    posts = takePosts();
    EXPECT_EQ(posts[0].name, QLatin1String("AudioDevicesDidChange"));
    EXPECT_EQ(ids(posts[0].userInfo.value(QStringLiteral("removedDevices"))), QStringList{QStringLiteral("usbmic")});
    EXPECT_TRUE(ids(posts[0].userInfo.value(QStringLiteral("addedDevices"))).isEmpty());
    EXPECT_EQ(posts[1].name, QLatin1String("AudioDidChange"));
    // With the selection gone, the AudioDidChange note carries no microphone, and both stored ids
    // are removed rather than left pointing at an absent device.
    EXPECT_FALSE(posts[1].userInfo.value(QStringLiteral("microphone")).isValid());
    EXPECT_FALSE(posts[1].userInfo.value(QStringLiteral("isMicrophoneEnabled")).toBool());
    EXPECT_FALSE(manager->selectedMicrophone());
    EXPECT_FALSE(stored(base::settings::kMicDeviceID).isValid());
    EXPECT_FALSE(stored(base::settings::kSelectedMicrophoneID).isValid());
}

TEST_F(AudioManagerTest, ChoicesAreStoredAnnouncedAndReadBackWhenTheMicrophoneIsThere)
{
    auto manager = makeManager();
    std::vector<AudioManager::AudioMode> modes;
    // Each mode change is recorded, so the full sequence can be checked below.
    manager->setOnModeChange([&](AudioManager::AudioMode m) { modes.push_back(m); });
    takePosts();

    const AudioDevice mic = manager->availableMicrophones().at(0);
    // One selection writes three keys (the selected id, the device id and the enabled flag) and
    // posts exactly one AudioDidChange.
    select(*manager, mic);
    auto posts = takePosts();
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].userInfo.value(QStringLiteral("microphone")).value<AudioDevice>().id, QLatin1String("mic"));
    EXPECT_TRUE(posts[0].userInfo.value(QStringLiteral("isMicrophoneEnabled")).toBool());
    EXPECT_EQ(stored(base::settings::kSelectedMicrophoneID).toString(), QLatin1String("mic"));
    EXPECT_EQ(stored(base::settings::kMicDeviceID).toString(), QLatin1String("mic"));
    EXPECT_TRUE(stored(base::settings::kIsMicrophoneEnabled).toBool());
    // The device manager reads the same settings file, so it sees the saved choice too.
    EXPECT_EQ(m_devices.savedMicrophoneDevice()->name, "mic");

    // With a microphone on, the system audio switch moves the mode between both and
    // microphoneOnly, and each change reaches the callback.
    manager->setSystemAudioEnabled(true);
    EXPECT_EQ(manager->mode(), AudioManager::AudioMode::both);
    EXPECT_TRUE(takePosts().back().userInfo.value(QStringLiteral("isSystemAudioEnabled")).toBool());
    manager->setSystemAudioEnabled(false);
    EXPECT_EQ(manager->mode(), AudioManager::AudioMode::microphoneOnly);
    manager->setSystemAudioEnabled(true);

    // A new manager (the next launch) finds the stored choices.
    manager.reset();
    // A manager made afresh reads the stored choices back: mic is still connected, so it is
    // selected again, with system audio on.
    auto next = makeManager();
    ASSERT_TRUE(next->selectedMicrophone());
    EXPECT_EQ(next->selectedMicrophone()->id, QLatin1String("mic"));
    EXPECT_EQ(next->mode(), AudioManager::AudioMode::both);

    next->setOnModeChange([&](AudioManager::AudioMode m) { modes.push_back(m); });
    // Deselecting leaves system audio only, removes both stored ids and turns the enabled flag
    // off.
    select(*next, std::nullopt);
    EXPECT_EQ(modes.back(), AudioManager::AudioMode::systemAudioOnly);
    EXPECT_FALSE(stored(base::settings::kSelectedMicrophoneID).isValid());
    EXPECT_FALSE(stored(base::settings::kMicDeviceID).isValid());
    EXPECT_FALSE(stored(base::settings::kIsMicrophoneEnabled).toBool());
    // The first select, the three switches, then the deselect made on the second manager.
    EXPECT_EQ(modes, (std::vector{AudioManager::AudioMode::microphoneOnly, AudioManager::AudioMode::both,
                                  AudioManager::AudioMode::microphoneOnly, AudioManager::AudioMode::both,
                                  AudioManager::AudioMode::systemAudioOnly}));

    // A connected microphone stored as off is not selected: readers take a
    // selected one for one in use.
    m_ud.setValue(QString::fromLatin1(base::settings::kSelectedMicrophoneID), QStringLiteral("mic"));
    // Written behind the manager's back, to be read by the next one.
    m_ud.setValue(QString::fromLatin1(base::settings::kIsMicrophoneEnabled), false);
    next.reset();
    next = makeManager();
    EXPECT_FALSE(next->selectedMicrophone());
    EXPECT_FALSE(next->isMicrophoneEnabled());

    // A stored microphone that is not connected is not selected.
    m_ud.setValue(QString::fromLatin1(base::settings::kSelectedMicrophoneID), QStringLiteral("unplugged"));
    m_ud.setValue(QString::fromLatin1(base::settings::kIsMicrophoneEnabled), true);
    next.reset();
    auto third = makeManager();
    EXPECT_FALSE(third->selectedMicrophone());
    EXPECT_FALSE(third->isMicrophoneEnabled());
    // A stored id for a device that is not connected is kept rather than erased, and a later test
    // selects such a device once it appears.
    EXPECT_EQ(stored(base::settings::kSelectedMicrophoneID).toString(), QLatin1String("unplugged"));
}

// The sound server not there when the manager is made (the application
// started before it at login), started a while later: the stored microphone
// is selected once the server lists it, and meanwhile the stored choice
// stays, also when another choice is saved.
TEST_F(AudioManagerTest, AStoredMicrophoneIsSelectedWhenTheSoundServerComesAfterTheManager)
{
    m_ud.setValue(QString::fromLatin1(base::settings::kSelectedMicrophoneID), QStringLiteral("mic"));
    m_ud.setValue(QString::fromLatin1(base::settings::kIsMicrophoneEnabled), true);
    // The test's server is stopped before the manager exists, so the manager's first listings
    // fail.
    ASSERT_TRUE(OwnSoundServer::killInUse());
    auto manager = makeManager();
    EXPECT_FALSE(manager->selectedMicrophone());
    EXPECT_TRUE(manager->availableMicrophones().empty());
    // Saving another choice meanwhile must leave the stored microphone as it was.
    manager->setSystemAudioEnabled(true);
    test::pumpUntil([] { return false; }, 1500); // a listing or two fails meanwhile
    EXPECT_EQ(stored(base::settings::kSelectedMicrophoneID).toString(), QLatin1String("mic"));
    EXPECT_TRUE(stored(base::settings::kIsMicrophoneEnabled).toBool());

    QString error;
    // Started again as the server in use, with the same mic rig loaded afresh.
    auto again = OwnSoundServer::startAgainInUse(&error);
    ASSERT_TRUE(again) << error.toStdString();
    ASSERT_GE(OwnSoundServer::loadModule("module-null-sink sink_name=micsrc"), 0);
    ASSERT_GE(OwnSoundServer::loadModule("module-remap-source source_name=mic master=micsrc.monitor"), 0);
    takePosts();
    // The manager keeps trying to list; once mic shows up it selects the stored microphone and
    // announces it.
    ASSERT_TRUE(test::pumpUntil([&] { return manager->selectedMicrophone().has_value(); }, 10000))
        << "the stored microphone is not selected once the server is there";
    EXPECT_EQ(manager->selectedMicrophone()->id, QLatin1String("mic"));
    EXPECT_TRUE(manager->isMicrophoneEnabled());
    const auto posts = takePosts();
    ASSERT_FALSE(posts.empty());
    EXPECT_EQ(posts.back().name, QLatin1String("AudioDidChange"));
    EXPECT_EQ(posts.back().userInfo.value(QStringLiteral("microphone")).value<AudioDevice>().id, QLatin1String("mic"));
    manager.reset(); // before the server it found goes
}

} // namespace
