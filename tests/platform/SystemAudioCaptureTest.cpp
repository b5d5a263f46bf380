// System audio: the PulseAudio monitor of the default sink under the audio rig
// (the time stamps of its buffers: AudioTimestamperTest.cpp).
#include "support/TestEnv.h"

#include "platform/CaptureBackend.h"
#include "base/Clock.h"
#include "platform/pulse/PulseMicrophoneAccess.h"
#include "platform/DesktopCaptureBackend.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <condition_variable>
#include <mutex>

using namespace daderuz::platform;
namespace base = daderuz::base;

namespace {

// Nanoseconds in a millisecond, for writing the time tolerances.
constexpr int64_t kMs = 1'000'000;

// Its fields are guarded by mutex, which the test also holds while waiting on cv and while reading
// the results.
class AudioLog final : public CaptureStreamOutput, public CaptureStreamDelegate {
public:
    // Scans the left channel of interleaved stereo (sample i * 2) for samples louder than 0.05.
    // The time of sample i is the buffer's stamp plus i * 1e9 / sampleRate: i = 480 at 48000 Hz
    // gives 10 ms.
    void didOutputAudioBuffer(const AudioBuffer& b) override
    {
        std::lock_guard lock(mutex);
        // A failing ASSERT returns from the callback, so that buffer is neither scanned nor
        // counted.
        ASSERT_EQ(b.channelCount, 2);
        ASSERT_EQ(b.sampleRate, 48000);
        for (int i = 0; i < b.frameCount; ++i) {
            const float v = b.samples[static_cast<size_t>(i) * 2];
            if (std::fabs(v) > 0.05f) {
                if (!firstLoudNs)
                    firstLoudNs = b.timestampNs + static_cast<int64_t>(i) * 1'000'000'000 / b.sampleRate;
                lastLoudNs = b.timestampNs + static_cast<int64_t>(i) * 1'000'000'000 / b.sampleRate;
                peak = std::max(peak, std::fabs(v));
            }
        }
        if (lastEndNs) {
            // Consecutive buffers may overlap by at most 1 ms. Gaps are not checked.
            EXPECT_GE(b.timestampNs, *lastEndNs - 1'000'000) << "buffers follow each other";
        }
        lastEndNs = b.timestampNs + b.durationNs;
        ++buffers;
        cv.notify_all();
    }
    void audioOutputDidFail(const daderuz::base::Error& e) override
    {
        std::lock_guard lock(mutex);
        failure = e.message;
    }

    std::mutex mutex;
    std::condition_variable cv;
    int buffers = 0;
    std::optional<int64_t> firstLoudNs, lastLoudNs, lastEndNs;
    float peak = 0;
    std::string failure;
};

TEST(SystemAudioCapture, AToneOnTheDefaultSinkArrivesStampedWhenItWasPlayed)
{
    DZ_REQUIRE_RIG(daderuz::test::havePulse(), "PulseAudio");
    QTemporaryDir dir;
    const std::string wav = dir.filePath(QStringLiteral("tone.wav")).toStdString();
    // volume=4 scales the generated sine up so that the later peak check, above 0.3, can pass.
    ASSERT_EQ(daderuz::test::run("ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.5 "
                                 "-af volume=4 -ac 2 -y '" + wav + "'"),
              0);

    // No screen output: only the audio source of the stream runs.
    DesktopCaptureBackend backend;
    auto source = backend.makeSystemAudioSource(StreamConfiguration{.capturesAudio = true});
    AudioLog log;
    auto started = source->start([&](const AudioBuffer& b) { log.didOutputAudioBuffer(b); },
                                 [&](const daderuz::base::Error& e) { log.audioOutputDidFail(e); });
    ASSERT_TRUE(started) << started.error().message;
    {
        std::unique_lock lock(log.mutex);
        // More than 20 buffers means the source is delivering steadily before the tone plays and
        // before `before` is taken.
        ASSERT_TRUE(log.cv.wait_for(lock, std::chrono::seconds(5), [&] { return log.buffers > 20; }));
    }
    const int64_t before = base::nowNs();
    ASSERT_EQ(daderuz::test::run("paplay -d sys '" + wav + "'"), 0);
    const int64_t after = base::nowNs();
    // Gives the tail of the tone time to come through the monitor before the source stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    source->stop();

    std::lock_guard lock(log.mutex);
    EXPECT_TRUE(log.failure.empty()) << log.failure;
    ASSERT_TRUE(log.firstLoudNs) << "the tone did not arrive";
    EXPECT_GT(log.peak, 0.3f);
    // paplay returns once the sink has played everything, so the tone began
    // between our call and its return less the tone's length.
    EXPECT_GE(*log.firstLoudNs, before - 50 * kMs);
    // Example: with before = 0 and paplay returning at 700 ms, the first loud sample must lie
    // between -50 and 250 ms.
    EXPECT_LE(*log.firstLoudNs, after - 500 * kMs + 50 * kMs);
    // The loud span must match the 0.5 s tone within 50 ms.
    EXPECT_NEAR(static_cast<double>(*log.lastLoudNs - *log.firstLoudNs), 500.0 * kMs, 50.0 * kMs);
}

} // namespace

namespace {

TEST(PulseMicrophoneAccess, AccessIsGrantedWhenTheSourceOpens)
{
    DZ_REQUIRE_RIG(daderuz::test::havePulse(), "PulseAudio");
    pulse::PulseMicrophoneAccess access;
    EXPECT_TRUE(access.canRecord("mic"));
    // The empty name stands for the default source; an unknown name is refused.
    EXPECT_TRUE(access.canRecord("")) << "the default source";
    EXPECT_FALSE(access.canRecord("no-such-source"));
}

} // namespace
