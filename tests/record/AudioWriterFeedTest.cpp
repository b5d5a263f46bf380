// The feed between a sound stream and a real writer: where the stream's
// sound does not follow on (the stream reports the step), the project log
// says so with the step's length and place, and the sound around it still
// reaches the file.
#include "base/Clock.h"
#include "base/EventPump.h"
#include "base/ProjectLogger.h"
#include "platform/MediaWriter.h"
#include "record/AudioDeviceManager.h"
#include "record/AudioWriterFeed.h"
#include "record/RecordingPauseState.h"
#include "record/RecordingStateManager.h"
#include "support/MediaCheck.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

using namespace daderuz;
namespace fs = std::filesystem;

namespace {

TEST(AudioWriterFeed, AStepInTheStreamIsLoggedWithItsLengthAndPlace)
{
    constexpr int64_t kFeedTestMs = 1'000'000;
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    auto made = platform::MediaWriter::makeAudioWriter(folder / "steps.m4a",
                                                       record::AudioDeviceManager::microphoneWriterSettings());
    ASSERT_TRUE(made);
    std::shared_ptr<platform::MediaWriter> writer = std::move(*made);
    ASSERT_TRUE(writer->startWriting());
    ASSERT_TRUE(writer->startSession(base::MediaTime::make(0, 1'000'000'000)));
    record::RecordingPauseState pause;
    record::RecordingStateManager states{base::processClock(), pause};

    record::AudioWriterFeed::Setup setup;
    setup.writer = writer;
    setup.what = "Microphone sound";
    setup.threadName = "feedTest";
    setup.logger = base::ProjectLogger::shared().makeProjectSink(folder / "log");
    record::AudioWriterFeed feed(std::move(setup), states);
    // Buffers of 10 ms from 0 s; before the 101st, 30 ms of the source never
    // arrived; before the 201st, 25 ms were left out (the stamps follow on).
    const std::vector<float> samples(441 * 2, 0.25f);
    int64_t at = 0;
    for (int i = 0; i < 300; ++i) {
        platform::AudioBuffer buffer;
        buffer.sampleRate = 44100;
        buffer.channelCount = 2;
        buffer.frameCount = 441;
        buffer.durationNs = 10 * kFeedTestMs;
        buffer.samples = samples.data();
        if (i == 100) {
            at += 30 * kFeedTestMs;
            buffer.stepNs = 30 * kFeedTestMs;
            buffer.stepCause = platform::AudioStepCause::serverHole;
        } else if (i == 200) {
            buffer.stepNs = -25 * kFeedTestMs;
            buffer.stepCause = platform::AudioStepCause::clockAhead;
        }
        buffer.timestampNs = at;
        feed.append(buffer, base::MediaTime::make(at, 1'000'000'000));
        at += 10 * kFeedTestMs;
    }
    feed.finish();
    writer->endSession(base::MediaTime::make(at, 1'000'000'000));
    writer->markAsFinished();
    std::atomic<bool> finished{false};
    writer->finishWriting([&](const base::VoidResult& outcome) {
        EXPECT_TRUE(outcome) << outcome.error().describe();
        finished = true;
    });
    ASSERT_TRUE(test::pumpUntil([&] { return finished.load(); }, 20000));

    base::log::flush();
    std::string log;
    for (const auto& entry : fs::directory_iterator(folder / "log"))
        log += test::fileBytes(entry.path());
    EXPECT_NE(log.find("Microphone sound does not follow on at 1.030 s into the recording: 30.0 ms missing before "
                       "it (the sound server reports it lost)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Microphone sound does not follow on at 2.030 s into the recording: 25.0 ms left out (the "
                       "sound ran ahead of the clock)"),
              std::string::npos)
        << log;
    // The gap is silence on the time line: the file lasts to the last buffer's end.
    EXPECT_NEAR(static_cast<double>(test::decodeMono(folder / "steps.m4a").size()) / 44100.0, 3.03, 0.025);
}

} // namespace
