// The preview's audio heard on a sound server of the test's own: the players
// play into the default sink ("sys"), whose monitor the test records.
#include "base/Log.h"
#include "scene/Scene3D.h"
#include "support/OwnSoundServer.h"
#include "support/ProjectFolder.h"
#include "support/TestEnv.h"

#include "../scene/LogText.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

namespace {

using namespace daderuz;

// lavfi's sine has an amplitude of 1/8.
constexpr double kToneRms = 0.125 / std::numbers::sqrt2;

// `seconds` of the default sink's monitor, mono float at 48 kHz.
std::vector<float> recordSink(double seconds, const std::string& folder)
{
    const std::string file = folder + "/heard.raw";
    // As many bytes as `seconds` hold, however long parec takes to start:
    // a timed parec on a starved machine recorded nothing at all.
    const long wanted = std::lround(seconds * 48000) * static_cast<long>(sizeof(float));
    test::run("timeout 10 parec -d sys.monitor --format=float32le --rate=48000 "
              "--channels=1 --raw --latency-msec=20 | head -c "
        + std::to_string(wanted) + " > '" + file + "'");
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    std::vector<float> samples(bytes.size() / sizeof(float));
    if (!samples.empty()) // an empty vector's data() may be null, which memcpy must not get
        std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// The level from sample `from` on; -1 when fewer than `least` samples follow.
double levelFrom(const std::vector<float>& samples, std::size_t from, std::size_t least)
{
    if (samples.size() <= from + least)
        return -1;
    double sum = 0;
    for (std::size_t i = from; i < samples.size(); ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(samples.size() - from));
}

// The tone's level from sample `from` on: the median of the levels of 20 ms
// blocks (twenty periods of the tone). On a starved machine the stream can
// run dry for a moment, and that silence would otherwise count as a quieter
// tone. -1 when fewer than `least` samples follow.
double toneLevelFrom(const std::vector<float>& samples, std::size_t from, std::size_t least)
{
    constexpr std::size_t kBlock = 960;
    if (samples.size() <= from + least)
        return -1;
    std::vector<double> blocks;
    for (std::size_t at = from; at + kBlock <= samples.size(); at += kBlock) {
        double sum = 0;
        for (std::size_t i = at; i < at + kBlock; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        blocks.push_back(std::sqrt(sum / kBlock));
    }
    const auto middle = blocks.begin() + static_cast<std::ptrdiff_t>(blocks.size() / 2);
    std::nth_element(blocks.begin(), middle, blocks.end());
    return *middle;
}

// What was heard, leaving out the first quarter second (the stream settling
// after a change): its whole level (any sound at all counts), and the tone's.
double rms(const std::vector<float>& samples) { return levelFrom(samples, 12000, 4800); }
double toneLevel(const std::vector<float>& samples) { return toneLevelFrom(samples, 12000, 4800); }

// The level of a tone that starts somewhere in the recording, from 50 ms
// after its first audible sample: on a starved machine a resumed stream
// reaches the sink later than the settling time `rms` leaves out, and the
// silence before it would count as a quieter tone.
double toneLevelFromOnset(const std::vector<float>& samples)
{
    std::size_t onset = 0;
    while (onset < samples.size() && std::fabs(samples[onset]) < 0.01f)
        ++onset;
    return toneLevelFrom(samples, onset + 2400, 9600);
}

double decibelsOff(double measured, double expected) { return 20 * std::log10(measured / expected); }

// Muted at load, unmuted, a volume changed while muted, pause and play at a
// time, a project without system audio: what the speakers get each time.
TEST(PreviewAudio, PlaysTheMicrophoneWithItsVolumeAndMuteOnTheSoundServer)
{
    // A sound server of the test's own: on the shared one, what other test
    // programs play at the same time would be heard as well.
    QString error;
    const auto sound = test::OwnSoundServer::start(&error);
    DZ_REQUIRE_RIG(sound, "PulseAudio: " + error.toStdString());
    const auto useSound = sound->useInThisProcess();
    QTemporaryDir dir;
    const auto folder = test::makeProjectFolder(dir.path(), QStringLiteral("audio"));
    ASSERT_EQ(test::run("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                        "sine=f=1000:r=48000:d=20 -af \"pan=stereo|c0=c0|c1=c0\" -c:a aac "
                        "-b:a 192k '"
                  + (folder / "recorded_output_mic.m4a").string() + "'"),
        0);
    auto config = std::make_shared<project::VideoConfig>();
    config->filePaths().setProjectDirectory(folder);
    project::SceneConfig settings = project::SceneConfig::newProject();
    settings.microphoneVolume = 0.6f;
    settings.isMicrophoneMuted = true;

    (void)base::log::passes(1); // the facility set up, then verbose lines let through
    const int level = base::log::globalLevel();
    base::log::setGlobalLevel(31);
    scene::Scene3D scene(settings, config, folder);
    base::log::setGlobalLevel(level);
    const std::string log = test::applicationLogText();
    EXPECT_NE(log.find("] [VERBOSE] Microphone audio loaded successfully with "
                       "volume: 0.6, muted: true\n"),
        std::string::npos)
        << log;
    EXPECT_NE(log.find("] [ERROR] System audio file not found at: " + (folder / "recorded_output_system.m4a").string()),
        std::string::npos);
    EXPECT_TRUE(scene.hasMicrophoneAudio.get());
    EXPECT_FALSE(scene.hasSystemAudio.get());
    ASSERT_TRUE(scene.microphonePlayer);
    EXPECT_FALSE(scene.systemAudioPlayer);
    EXPECT_EQ(scene.microphonePlayer->volume(), 0.0f);

    const std::string rawFolder = dir.path().toStdString();
    scene.playAudio(1.0);
    EXPECT_TRUE(scene.microphonePlayer->isPlaying());
    EXPECT_LT(rms(recordSink(0.8, rawFolder)), 1e-4);

    scene.isMicrophoneMuted.set(false);
    EXPECT_FLOAT_EQ(scene.microphonePlayer->volume(), 0.6f);
    const double unmuted = toneLevel(recordSink(0.9, rawFolder));
    EXPECT_NEAR(decibelsOff(unmuted, 0.6 * kToneRms), 0.0, 0.5) << unmuted;

    scene.isMicrophoneMuted.set(true);
    scene.microphoneVolume.set(0.3f);
    EXPECT_EQ(scene.microphonePlayer->volume(), 0.0f);
    EXPECT_LT(rms(recordSink(0.8, rawFolder)), 1e-4);
    scene.isMicrophoneMuted.set(false);
    EXPECT_FLOAT_EQ(scene.microphonePlayer->volume(), 0.3f);

    scene.pauseAudio(12.5);
    EXPECT_FALSE(scene.microphonePlayer->isPlaying());
    EXPECT_DOUBLE_EQ(scene.microphonePlayer->currentTime(), 12.5);
    EXPECT_LT(rms(recordSink(0.6, rawFolder)), 1e-4);
    const auto playing = std::chrono::steady_clock::now();
    scene.playAudio(12.5);
    EXPECT_TRUE(scene.microphonePlayer->isPlaying());
    const double resumed = toneLevelFromOnset(recordSink(1.2, rawFolder));
    EXPECT_NEAR(decibelsOff(resumed, 0.3 * kToneRms), 0.0, 0.5) << resumed;
    // What was handed to the server since the play began at 12.5 s: the
    // recorded span plus what the server holds, nothing from before 12.5.
    // The recording takes longer than its span when parec is slow to
    // start, so the bound is the time that really passed.
    const double played = std::chrono::duration<double>(std::chrono::steady_clock::now() - playing).count();
    EXPECT_GT(scene.microphonePlayer->currentTime(), 12.5 + 0.8);
    EXPECT_LT(scene.microphonePlayer->currentTime(), 12.5 + played + 0.3) << "after " << played << " s";
    scene.pauseAudio(0);
}

} // namespace
