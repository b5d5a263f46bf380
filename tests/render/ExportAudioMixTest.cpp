// The export's sound: the microphone and system tracks at their volumes,
// summed and saturated, cut at the recording's duration.
#include "ExportFixture.h"

#include "render/ExportAudioMix.h"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace daderuz;
using test::ExportProject;

struct Mixed {
    std::vector<float> left; // the left channel
    bool made = false;
};

Mixed mixOf(const ExportProject& p, double duration, const render::ExportAudioMix::Settings& settings)
{
    auto config = std::make_shared<project::VideoConfig>();
    config->filePaths().setProjectDirectory(p.folder);
    config->updateFPS(30);
    config->updateDuration(duration);
    Mixed out;
    auto mix = render::ExportAudioMix::setupAudioInputs(*config, settings, nullptr);
    if (!mix)
        return out;
    out.made = true;
    EXPECT_TRUE(mix->start().has_value());
    int64_t expectedTime = 0;
    for (;;) {
        auto buffer = mix->nextBuffer();
        EXPECT_TRUE(buffer.has_value());
        if (!buffer || !*buffer)
            break;
        EXPECT_EQ((*buffer)->sampleRate, 44100);
        EXPECT_EQ((*buffer)->channelCount, 2);
        EXPECT_EQ((*buffer)->presentationTime.value, expectedTime);
        expectedTime += (*buffer)->frameCount;
        for (int i = 0; i < (*buffer)->frameCount; ++i)
            out.left.push_back((*buffer)->samples[2 * i]);
    }
    mix->cancel();
    return out;
}

double peakDb(const std::vector<float>& s)
{
    float peak = 0;
    for (float v : s)
        peak = std::max(peak, std::abs(v));
    return 20 * std::log10(std::max(peak, 1e-9f));
}

// Magnitude of `frequency` over a 0.1 s window from 0.5 s.
double magnitude(const std::vector<float>& s, double frequency)
{
    double re = 0, im = 0;
    for (int i = 0; i < 4410; ++i) {
        const double w = 2 * std::numbers::pi * frequency * i / 44100;
        re += s[22050 + i] * std::cos(w);
        im += s[22050 + i] * std::sin(w);
    }
    return std::hypot(re, im);
}

TEST(ExportAudioMix, VolumesSumSaturatesMutesAndEndsAtTheDuration)
{
    DZ_REQUIRE_RIG(test::run("ffmpeg -version >/dev/null 2>&1") == 0, "the ffmpeg command-line tool");
    auto p = ExportProject::make("mix");
    const char* loud = "0.707946*sin(2*PI*1000*t)"; // -3 dBFS
    p.sound("recorded_output_mic.m4a", "0.251189*sin(2*PI*1000*t)", 2); // -12 dBFS
    p.sound("recorded_output_system.m4a", "0", 2);

    // Microphone at half volume, system silent: -18 dBFS.
    Mixed half = mixOf(p, 1.5, {false, false, 0.5f, 1.0f});
    ASSERT_TRUE(half.made);
    EXPECT_EQ(half.left.size(), std::size_t(1.5 * 44100)); // cut at the duration
    EXPECT_NEAR(peakDb(half.left), -18, 1);

    // Two loud in-phase tones: the sum saturates near 0 dBFS and stays a 1 kHz
    // tone (wrapping round would spread it over every frequency).
    p.sound("recorded_output_mic.m4a", loud, 2);
    p.sound("recorded_output_system.m4a", loud, 2);
    Mixed both = mixOf(p, 1.5, {false, false, 1.0f, 1.0f});
    ASSERT_TRUE(both.made);
    EXPECT_LE(peakDb(both.left), 0.0);
    EXPECT_GE(peakDb(both.left), -0.5);
    const double tone = magnitude(both.left, 1000);
    for (double f : {500.0, 2000.0, 3000.0, 5000.0, 7000.0, 11000.0})
        EXPECT_GT(20 * std::log10(tone / std::max(magnitude(both.left, f), 1e-9)), 15) << f << " Hz";

    // Microphone muted: the system track alone.
    p.sound("recorded_output_system.m4a", "0.5*sin(2*PI*660*t)", 2);
    Mixed systemOnly = mixOf(p, 1.5, {true, false, 1.0f, 1.0f});
    ASSERT_TRUE(systemOnly.made);
    EXPECT_NEAR(peakDb(systemOnly.left), 20 * std::log10(0.5), 1);
    EXPECT_LT(magnitude(systemOnly.left, 1000), magnitude(systemOnly.left, 660) / 100);

    // Both muted, or no sound files: no audio track at all.
    EXPECT_FALSE(mixOf(p, 1.5, {true, true, 1.0f, 1.0f}).made);
    std::filesystem::remove(p.folder / "recorded_output_mic.m4a");
    std::filesystem::remove(p.folder / "recorded_output_system.m4a");
    EXPECT_FALSE(mixOf(p, 1.5, {false, false, 1.0f, 1.0f}).made);
}

} // namespace
