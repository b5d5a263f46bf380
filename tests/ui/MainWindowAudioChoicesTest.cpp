// The main window's audio choices across launches: the window is shown at
// once while the audio manager is still listing the sound server's sources,
// as at every launch. What the window shows, and what the start hands the
// engine, must be the stored choice each time. A real PulseAudio of the
// test's own holds the microphone.
#include "MainWindowRig.h"

#include "base/SettingsKeys.h"
#include "project/LanguageManager.h"
#include "record/AudioDeviceManager.h"
#include "record/AudioManager.h"
#include "support/OwnSoundServer.h"
#include "support/TestEnv.h"
#include "ui/recording/MainWindowViewModel.h"

#include <gtest/gtest.h>

using namespace daderuz;

namespace {

// The audio services over a real manager; the recording's microphone follows
// the "micDeviceID" rule of the shared services.
class AudioServices : public test::FakeMainWindowServices {
public:
    AudioServices(record::AudioManager& audio, record::AudioDeviceManager& devices) : m_audio(audio), m_devices(devices)
    {
    }
    std::optional<record::AudioDevice> selectedMicrophone() const override { return m_audio.selectedMicrophone(); }
    bool isSystemAudioEnabled() const override { return m_audio.isSystemAudioEnabled(); }
    std::optional<record::AudioDevice> recordingMicrophone() const override
    {
        if (!m_audio.selectedMicrophone())
            return std::nullopt;
        const auto saved = m_devices.savedMicrophoneDevice();
        if (!saved)
            return std::nullopt;
        return record::AudioDeviceManager::audioDevices({*saved}).front();
    }

private:
    record::AudioManager& m_audio;
    record::AudioDeviceManager& m_devices;
};

TEST(MainWindowAudioChoices, EveryLaunchShowsAndRecordsTheStoredChoice)
{
    QString error;
    const auto sound = test::OwnSoundServer::start(&error);
    DZ_REQUIRE_RIG(sound, "PulseAudio: " + error.toStdString());
    const auto useSound = sound->useInThisProcess();
    ASSERT_GE(test::OwnSoundServer::loadModule("module-null-sink sink_name=micsrc"), 0);
    ASSERT_GE(test::OwnSoundServer::loadModule("module-remap-source source_name=mic master=micsrc.monitor"), 0);
    project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);

    QTemporaryDir dir;
    base::UserDefaults ud(dir.filePath(QStringLiteral("settings.conf")));
    record::AudioDeviceManager devices(ud);
    namespace keys = base::settings;
    const auto store = [&](bool enabled) {
        ud.setValue(QString::fromLatin1(keys::kSelectedMicrophoneID), QStringLiteral("mic"));
        ud.setValue(QString::fromLatin1(keys::kMicDeviceID), QStringLiteral("mic"));
        ud.setValue(QString::fromLatin1(keys::kIsMicrophoneEnabled), enabled);
        ud.setValue(QString::fromLatin1(keys::kIsSystemAudioEnabled), enabled);
    };

    for (const bool enabled : {true, false}) {
        store(enabled);
        for (int launch = 0; launch < 10; ++launch) {
            SCOPED_TRACE(testing::Message() << (enabled ? "enabled" : "disabled") << ", launch " << launch);
            record::AudioManager audio(devices, ud);
            AudioServices services(audio, devices);
            services.refreshDisplays();
            ui::MainWindowViewModel model(services);
            model.appear(); // before the manager has its list
            ASSERT_TRUE(test::pumpUntil([&] { return audio.isLoaded(); }, 10000));
            test::drainEvents();

            EXPECT_EQ(model.selectedMicrophone().has_value(), enabled);
            EXPECT_EQ(model.recordSystemAudio(), enabled);
            model.recordButtonTapped();
            test::drainEvents();
            ASSERT_TRUE(services.startedWith);
            EXPECT_EQ(services.startedWith->microphone.has_value(), enabled);
            if (enabled) {
                EXPECT_EQ(services.startedWith->microphone->id, QLatin1String("mic"));
            }
            EXPECT_EQ(services.startedWith->recordSystemAudio, enabled);
            model.disappear();
        }
    }
}

} // namespace
