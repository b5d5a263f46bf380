// The main window's audio choices across launches: the window is shown at
// once while the audio manager is still listing the sound server's sources,
// as at every launch. What the window shows, what the start hands the engine,
// and what the recording holds must be the stored choice each time. A real
// PulseAudio of the test's own holds the microphone; the recordings run on an
// X server of their own (MainWindowAudioChoicesRigs).
#include "MainWindowRig.h"

#include "base/SettingsKeys.h"
#include "project/LanguageManager.h"
#include "platform/CaptureBackend.h"
#include "project/ProjectFiles.h"
#include "record/AudioDeviceManager.h"
#include "record/AudioManager.h"
#include "record/CaptureEnvironment.h"
#include "record/RecordEngine.h"
#include "support/EditorServicesForTests.h"
#include "support/MediaCheck.h"
#include "support/OwnSoundServer.h"
#include "support/RecordingDriver.h"
#include "support/TestEnv.h"
#include "ui/ViewFactories.h"
#include "ui/recording/MainWindowViewModel.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace daderuz;
namespace fs = std::filesystem;

namespace {

// The audio services over a real manager; the recording's microphone follows
// the "micDeviceID" rule of the shared services. With `recordForReal` the
// start goes to the real engine, as the shared services' does.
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
    // The engine records the display the real bar stands on: the primary one.
    bool showRecordingControlBar(platform::DisplayId display) override
    {
        if (!recordForReal)
            return FakeMainWindowServices::showRecordingControlBar(display);
        return shell::WindowManager::shared().showRecordingControlBar(QStringLiteral("00:00:00")) != nullptr;
    }
    void startRecording(const record::RecordingConfig& config, StartCompletion done) override
    {
        if (!recordForReal)
            return FakeMainWindowServices::startRecording(config, std::move(done));
        startedWith = config;
        ui::MainWindowServices::startRecording(config, [this, done = std::move(done)](const base::VoidResult& r) {
            started = r;
            done(r);
        });
    }

    bool recordForReal = false;
    std::optional<base::VoidResult> started; // the real engine's answer

private:
    record::AudioManager& m_audio;
    record::AudioDeviceManager& m_devices;
};

// The kinds of audio stream in `file` (none when it does not exist).
int audioStreams(const fs::path& file)
{
    if (!fs::exists(file))
        return 0;
    int count = 0;
    const auto facts = test::probe(file);
    for (const auto& stream : facts["streams"])
        count += stream["codec_type"] == "audio" && test::number(stream["duration"]) > 0.3 ? 1 : 0;
    return count;
}

TEST(MainWindowAudioChoicesOwnDisplay, EveryLaunchShowsAndRecordsTheStoredChoice)
{
    if (!test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP() << "runs on servers of its own (MainWindowAudioChoicesRigs)";
    QString error;
    const auto sound = test::OwnSoundServer::start(&error);
    DZ_REQUIRE_RIG(sound, "PulseAudio: " + error.toStdString());
    const auto useSound = sound->useInThisProcess();
    ASSERT_GE(test::OwnSoundServer::loadModule("module-null-sink sink_name=micsrc"), 0);
    ASSERT_GE(test::OwnSoundServer::loadModule("module-remap-source source_name=mic master=micsrc.monitor"), 0);
    project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
    shell::WindowManager::shared().setViewFactories(ui::viewFactories(test::applicationEditorServices()));
    test::MovingScreen screen;
    ASSERT_TRUE(screen.start({QStringLiteral("--no-audio")}));
    int started = 0;
    const auto startedToken = test::countPosts(base::notifications::kRecordingStarted, started);

    // The application's one store (in this test's home). The windows a real
    // recording opens (the control bar) hold the process's own manager; it
    // is kept agreeing with the store, as the previous session left both.
    base::UserDefaults& ud = base::UserDefaults::standard();
    record::AudioDeviceManager devices(ud);
    auto& sessionAudio = record::AudioManager::shared();
    ASSERT_TRUE(test::pumpUntil([&] { return sessionAudio.isLoaded(); }));
    namespace keys = base::settings;
    const auto store = [&](bool enabled) {
        ud.setValue(QString::fromLatin1(keys::kSelectedMicrophoneID), QStringLiteral("mic"));
        ud.setValue(QString::fromLatin1(keys::kMicDeviceID), QStringLiteral("mic"));
        ud.setValue(QString::fromLatin1(keys::kIsMicrophoneEnabled), enabled);
        ud.setValue(QString::fromLatin1(keys::kIsSystemAudioEnabled), enabled);
        sessionAudio.loadSettings();
        sessionAudio.postAudioDidChange();
        test::drainEvents();
    };

    // Every launch checks the window and the start's choices; the first of
    // each kind also records for real (ten recordings would take minutes).
    for (const bool enabled : {true, false}) {
        store(enabled);
        for (int launch = 0; launch < 10; ++launch) {
            SCOPED_TRACE(testing::Message() << (enabled ? "enabled" : "disabled") << ", launch " << launch);
            std::shared_ptr<platform::CaptureBackend> windowsDisplays; // outlives `services`
            record::AudioManager audio(devices, ud);
            AudioServices services(audio, devices);
            services.recordForReal = launch == 0;
            services.refreshDisplays();
            if (services.recordForReal) {
                // The window chooses among the rig's synthetic displays (kept
                // for it); the engine records this X server's screen.
                windowsDisplays = platform::CaptureBackend::sharedPtr();
                record::CaptureEnvironment::setShared(nullptr);
                platform::CaptureBackend::setShared(nullptr);
            }
            ui::MainWindowViewModel model(services);
            model.appear(); // before the manager has its list
            ASSERT_TRUE(test::pumpUntil([&] { return audio.isLoaded(); }));
            test::drainEvents();

            EXPECT_EQ(model.selectedMicrophone().has_value(), enabled);
            EXPECT_EQ(model.recordSystemAudio(), enabled);
            started = 0;
            model.recordButtonTapped();
            test::drainEvents();
            ASSERT_TRUE(services.startedWith);
            EXPECT_EQ(services.startedWith->microphone.has_value(), enabled);
            if (enabled) {
                EXPECT_EQ(services.startedWith->microphone->id, QLatin1String("mic"));
            }
            EXPECT_EQ(services.startedWith->recordSystemAudio, enabled);

            if (services.recordForReal) {
                auto& engine = record::RecordEngine::shared();
                ASSERT_TRUE(test::pumpUntil([&] { return services.started.has_value(); }, 60000));
                ASSERT_TRUE(*services.started) << services.started->error().message;
                ASSERT_TRUE(engine.currentProjectDirectory());
                const fs::path folder = *engine.currentProjectDirectory();
                ASSERT_TRUE(test::waitUntilRecordingStarted(screen, started));
                test::pumpFor(1500);
                ASSERT_TRUE(test::runEngine([&](auto done) { engine.stopRecordingAsync(done); }));
                EXPECT_TRUE(fs::exists(folder / project::files::kScreen));
                EXPECT_EQ(audioStreams(folder / project::files::kMicrophone), enabled ? 1 : 0) << "microphone";
                EXPECT_EQ(audioStreams(folder / project::files::kSystemAudio), enabled ? 1 : 0) << "system audio";
                test::cancelRecordingAndCloseWindows(); // the editor the stop opened
                fs::remove_all(folder);
            }
            model.disappear();
        }
    }
}

TEST(MainWindowAudioChoicesRigs, PassOnServersOfTheirOwn)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    test::expectPassingOnOwnServers(QStringLiteral("MainWindowAudioChoicesOwnDisplay.*"));
}

} // namespace
