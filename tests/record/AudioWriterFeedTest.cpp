// The feed between a sound stream and a real writer: where the stream's
// sound does not follow on (the stream reports the step), the project log
// says so with the step's length and place, and the sound around it still
// reaches the file; and a writer held full for as long as a stall the
// recorder must ride through (and the sound that piles up around it) gets
// every sample once it takes sound again, nothing lost.
#include "HeldBackWriter.h"

#include "base/Clock.h"
#include "base/EventPump.h"
#include "base/ProjectLogger.h"
#include "platform/MediaWriter.h"
#include "record/AudioDeviceManager.h"
#include "record/AudioWriterFeed.h"
#include "record/RecordingPauseState.h"
#include "record/RecordingStateManager.h"
#include "support/MediaCheck.h"
#include "support/ToneCheck.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

using namespace daderuz;
namespace fs = std::filesystem;

namespace {

constexpr int64_t kFeedTestNsPerSecond = 1'000'000'000;
constexpr int kFeedTestRate = 44100;

// A microphone track's real writer in a folder of the test's own, the feed
// that hands it the sound (`wrap` may put a writer of the test's own in
// front of the real one), and the project log.
class AudioWriterFeedTest : public ::testing::Test {
protected:
    template <class Wrap>
    void start(Wrap wrap)
    {
        auto made = platform::MediaWriter::makeAudioWriter(m_folder / "sound.m4a",
                                                           record::AudioDeviceManager::microphoneWriterSettings());
        ASSERT_TRUE(made);
        m_writer = wrap(std::move(*made));
        ASSERT_TRUE(m_writer->startWriting());
        ASSERT_TRUE(m_writer->startSession(base::MediaTime::make(0, kFeedTestNsPerSecond)));
        record::AudioWriterFeed::Setup setup;
        setup.writer = m_writer;
        setup.what = "Microphone sound";
        setup.threadName = "feedTest";
        setup.logger = base::ProjectLogger::shared().makeProjectSink(m_folder / "log");
        m_feed = std::make_unique<record::AudioWriterFeed>(std::move(setup), m_states);
    }

    // A buffer of stereo `samples` at `atNs` on the recording's time line.
    void append(const std::vector<float>& samples, int64_t atNs, int64_t stepNs = 0,
                platform::AudioStepCause cause = platform::AudioStepCause::none)
    {
        platform::AudioBuffer buffer;
        buffer.sampleRate = kFeedTestRate;
        buffer.channelCount = 2;
        buffer.frameCount = static_cast<int>(samples.size() / 2);
        buffer.durationNs = buffer.frameCount * kFeedTestNsPerSecond / kFeedTestRate;
        buffer.samples = samples.data();
        buffer.timestampNs = atNs;
        buffer.stepNs = stepNs;
        buffer.stepCause = cause;
        m_feed->append(buffer, base::MediaTime::make(atNs, kFeedTestNsPerSecond));
    }

    // As a recording's stop: the feed hands over what waits, the track ends
    // at `endNs` and the file is finished. The project log, and the file's
    // sound decoded.
    std::vector<float> finish(int64_t endNs)
    {
        m_feed->finish();
        m_writer->endSession(base::MediaTime::make(endNs, kFeedTestNsPerSecond));
        m_writer->markAsFinished();
        std::atomic<bool> finished{false};
        m_writer->finishWriting([&](const base::VoidResult& outcome) {
            EXPECT_TRUE(outcome) << outcome.error().describe();
            finished = true;
        });
        EXPECT_TRUE(test::pumpUntil([&] { return finished.load(); }, 20000));
        base::log::flush();
        for (const auto& entry : fs::directory_iterator(m_folder / "log"))
            m_log += test::fileBytes(entry.path());
        const auto decoded = test::decodeMono(m_folder / "sound.m4a", kFeedTestRate);
        return {decoded.begin(), decoded.end()};
    }

    QTemporaryDir m_dir;
    const fs::path m_folder{m_dir.path().toStdString()};
    record::RecordingPauseState m_pause;
    record::RecordingStateManager m_states{base::processClock(), m_pause};
    std::shared_ptr<platform::MediaWriter> m_writer;
    std::unique_ptr<record::AudioWriterFeed> m_feed;
    std::string m_log;
};

TEST_F(AudioWriterFeedTest, AStepInTheStreamIsLoggedWithItsLengthAndPlace)
{
    constexpr int64_t kMs = 1'000'000;
    ASSERT_NO_FATAL_FAILURE(start([](auto real) { return std::shared_ptr<platform::MediaWriter>(std::move(real)); }));
    // Buffers of 10 ms from 0 s; before the 101st, 30 ms of the source never
    // arrived; before the 201st, 25 ms were left out (the stamps follow on).
    const std::vector<float> samples(441 * 2, 0.25f);
    int64_t at = 0;
    for (int i = 0; i < 300; ++i) {
        if (i == 100) {
            at += 30 * kMs;
            append(samples, at, 30 * kMs, platform::AudioStepCause::serverHole);
        } else if (i == 200) {
            append(samples, at, -25 * kMs, platform::AudioStepCause::clockAhead);
        } else {
            append(samples, at);
        }
        at += 10 * kMs;
    }
    const auto pcm = finish(at);
    EXPECT_NE(m_log.find("Microphone sound does not follow on at 1.030 s into the recording: 30.0 ms missing before "
                         "it (the sound server reports it lost)"),
              std::string::npos)
        << m_log;
    EXPECT_NE(m_log.find("Microphone sound does not follow on at 2.030 s into the recording: 25.0 ms left out (the "
                         "sound ran ahead of the clock)"),
              std::string::npos)
        << m_log;
    // The gap is silence on the time line: the file lasts to the last buffer's end.
    EXPECT_NEAR(static_cast<double>(pcm.size()) / kFeedTestRate, 3.03, 0.025);
}

// The recorder rides through a stall of 10 s of any one of its audio
// threads: while the feed's own thread is held, or the writer it waits on,
// only the feed's queue keeps the sound. What piles up there is the 10 s of
// the stall, what already waited when it began (up to 0.75 s measured on the
// loaded benchmark) and what comes before the held thread goes on again
// (longer in a sanitizer build): 12 s here, all of it appended while the
// writer is held full, as a stream delivers it, then the writer let go. The
// tone must reach the file whole, every sample at its place, and nothing
// may be logged lost.
TEST_F(AudioWriterFeedTest, AWriterHeldFullWhileTwelveSecondsOfSoundPileUpLosesNone)
{
    constexpr double kPiledUpSec = 12;
    test::HeldBackWriter* held = nullptr;
    ASSERT_NO_FATAL_FAILURE(start([&](auto real) {
        auto writer = std::make_shared<test::HeldBackWriter>(std::move(real));
        held = writer.get();
        return std::shared_ptr<platform::MediaWriter>(writer);
    }));
    held->held = true;
    const std::vector<float> tone = test::makeTestTone(kFeedTestRate, kPiledUpSec);
    constexpr size_t kBufferFrames = kFeedTestRate / 100;
    std::vector<float> stereo;
    for (size_t at = 0; at < tone.size(); at += kBufferFrames) {
        stereo.clear();
        for (size_t n = at; n < std::min(tone.size(), at + kBufferFrames); ++n)
            stereo.insert(stereo.end(), {tone[n], tone[n]});
        append(stereo, static_cast<int64_t>(at) * kFeedTestNsPerSecond / kFeedTestRate);
    }
    // The feed met the writer full before all of it was appended.
    ASSERT_TRUE(test::pumpUntil([&] { return held->refused.load() > 0; }, 5000));
    held->held = false;
    const auto pcm = finish(static_cast<int64_t>(kPiledUpSec * kFeedTestNsPerSecond));

    EXPECT_EQ(m_log.find("Writer input is not ready for more data"), std::string::npos) << m_log;
    const std::smatch waited = [&] {
        std::smatch m;
        std::regex_search(m_log, m, std::regex(R"(Microphone sound waiting for the writer: at most ([0-9.]+) s)"));
        return m;
    }();
    ASSERT_FALSE(waited.empty()) << m_log;
    EXPECT_GT(std::stod(waited[1]), kPiledUpSec - 0.2) << "the sound piled up in the feed";
    const auto report = test::toneBreaks(pcm, kFeedTestRate);
    ASSERT_TRUE(report.refused.empty()) << report.refused;
    EXPECT_TRUE(report.breaks.empty()) << "breaks:" << test::describeBreaks(report.breaks);
    EXPECT_NEAR(report.firstSec, 0.02, 0.021);
    EXPECT_NEAR(report.lastSec, kPiledUpSec - 0.02, 0.03) << "the tone reaches the file's end";
}

} // namespace
