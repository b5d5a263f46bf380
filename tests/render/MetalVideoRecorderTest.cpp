/*
 * Tests the export's video encoder in two layers: the bit-rate rule and even-side rounding as
 * plain functions, then whole exports. An export runs as a pull loop: after startRecording, the
 * encoder calls the delegate's preRender, which writes one synthetic picture per call until it
 * returns false. Each fixture test gets its own project folder and a verbose log level, and waits
 * for both the completion callback and the kVideoProcessingComplete notice. Results are checked
 * with ffprobe and ffmpeg, against the project log, and through the outcome and notice. The
 * failure tests cover a start error, a file-size limit, a wrong-sized frame and dropping the
 * encoder's last owner mid-export, and one test adds an audio source.
 */
#include "render/MetalVideoRecorder.h"

#include "MediaFixtures.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/ProjectLogger.h"
#include "scene/LogText.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <csignal>
#include <future>
#include <sstream>
#include <thread>
#include <vector>

namespace daderuz::render {
namespace {

namespace fs = std::filesystem;

// Each case pins the kilobits per second the rule gives for a size, frame rate and quality. The
// 0.5 and 1.0 cases both expect 3110, and a width of 1920.9 gives the same result as 1920.
TEST(MetalVideoRecorderRules, BitRateFollowsTheRule)
{
    struct Case {
        double w, h, fps, quality;
        int64_t kbps;
    };
    for (const Case c : {Case{1280, 720, 30, 0.7, 1866}, Case{1280, 720, 30, 0.3, 898}, Case{1280, 720, 30, 1.0, 3110},
                         Case{1280, 720, 30, 0.5, 3110}, Case{320, 240, 10, 0.3, 200},
                         Case{1920, 1080, 60, 0.7, 8117}, Case{1920.9, 1080, 60, 0.7, 8117}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "@" << c.fps << " q" << c.quality);
        // averageBitRate is in bits per second, and integer division truncates it to kbps. For
        // example, 1866240 / 1000 = 1866, the same figure the log prints as "Target bitrate:
        // 1866240".
        EXPECT_EQ(MetalVideoRecorder::bitRate(c.w, c.h, c.fps, c.quality).averageBitRate / 1000, c.kbps);
    }
    const auto hd = MetalVideoRecorder::bitRate(1280, 720, 30, 0.7);
    // Quality 0.7 maps to a multiplier of exactly 0.6 and quality 0.3 to about 0.2887.
    EXPECT_DOUBLE_EQ(hd.qualityMultiplier, 0.6);
    EXPECT_NEAR(MetalVideoRecorder::bitRate(1280, 720, 30, 0.3).qualityMultiplier, 0.2887, 1e-4);
    // Below the floor the rule's own figure is still reported.
    EXPECT_LT(MetalVideoRecorder::bitRate(320, 240, 10, 0.3).targetBitRate, 200'000);
}

// Sides are truncated to whole pixels and then rounded down to even, so 1113.84 becomes 1113, then
// 1112, and 721 becomes 720. A side below 2, a negative side or a huge side gives 0.
TEST(MetalVideoRecorderRules, MovieSidesAreWholeEvenPixels)
{
    for (const auto& [in, out] : std::vector<std::pair<double, int>>{
             {1113.84, 1112}, {1920.9, 1920}, {1080, 1080}, {721, 720}, {1.5, 0}, {-2, 0}, {1e9, 0}})
        EXPECT_EQ(platform::evenExportSide(in), out) << in;
}

// Renders synthetic pictures: the top half red, the bottom half blue, and a
// white bar that moves one step per frame.
class Pictures final : public MetalVideoRecorderDelegate {
public:
    // The pixel buffer holds four bytes (RGBA) per pixel for the full width, and every frame
    // reuses it.
    Pictures(int width, int height, int count, bool noisy = false)
        : m_width(width), m_height(height), m_count(count), m_noisy(noisy)
    {
        m_pixels.resize(static_cast<size_t>(width) * height * 4);
    }
    // The encoder is held weakly so the delegate never keeps it alive; the release test relies on
    // reset() actually dropping the encoder.
    std::weak_ptr<MetalVideoRecorder> encoder;
    // Messages from writeFrame calls that failed, in call order.
    std::vector<std::string> failures;
    // Atomic because the test thread reads it while frames are being written on another thread.
    std::atomic<int> written{0};
    // When set, this frame is handed over half as wide while keeping the full-width stride.
    int wrongSizeAt = -1; // this frame's picture is half as wide as the movie

    // Returns false once `count` frames are done or the encoder has gone, which ends the loop.
    // After a failed write it still returns true and records the failure, so stopping after a
    // refusal is up to the encoder.
    bool preRender() override
    {
        if (m_next == m_count)
            return false;
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x) {
                uint8_t* p = m_pixels.data() + (static_cast<size_t>(y) * m_width + x) * 4;
                // The bar is 8 px wide and moves one 8-px block per frame, wrapping after width/8
                // blocks. At width 320 there are 40 positions, so frame 45 lights x 40..47,
                // between a quarter and three quarters of the height.
                const bool bar = x / 8 == m_next % (m_width / 8) && y > m_height / 4 && y < m_height * 3 / 4;
                const bool top = y < m_height / 2;
                // Top half red (255,0,0), bottom half blue (0,0,255), bar white.
                p[0] = bar ? 255 : top ? 255 : 0;
                p[1] = bar ? 255 : 0;
                p[2] = bar ? 255 : top ? 0 : 255;
                p[3] = 255;
                if (m_noisy) { // nothing to compress: the movie takes its whole bit rate
                    // A linear congruential step; its high bytes overwrite red and green with
                    // noise.
                    m_seed = m_seed * 1664525u + 1013904223u;
                    p[0] = static_cast<uint8_t>(m_seed >> 24);
                    p[1] = static_cast<uint8_t>(m_seed >> 16);
                }
            }
        // Only the width field shrinks; data and stride stay full size, so the picture is well
        // formed but does not match the movie.
        const int width = m_next == wrongSizeAt ? m_width / 2 : m_width;
        const platform::RgbaPicture picture{platform::PictureFormat::rgba, width, m_height, m_pixels.data(),
                                            m_width * 4};
        auto target = encoder.lock();
        if (!target)
            return false; // the encoder is going away
        if (auto written = target->writeFrame(picture); !written)
            failures.push_back(written.error().message);
        // Both counters advance even after a failed write, so `written` counts frames handed over.
        // In the refused-frame test that is frames 0..5, i.e. 6.
        ++m_next;
        written.fetch_add(1);
        return true;
    }

private:
    int m_width;
    int m_height;
    int m_count;
    bool m_noisy;
    uint32_t m_seed = 1;
    int m_next = 0;
    std::vector<uint8_t> m_pixels;
};

class MetalVideoRecorderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)base::ProjectLogger::shared(); // sets its own level when it is made
        // Raised so the per-frame reports reach the log; TearDown puts level 7 back so later tests
        // are not affected.
        base::log::setGlobalLevel(31);       // the reports are verbose lines
        // The folder is named after the running test and wiped first, so earlier runs leave
        // nothing behind.
        project = test::mediaTestFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        config = std::make_shared<project::VideoConfig>();
        config->filePaths().setProjectDirectory(project);
        out = project / "export.m4v";
    }
    void TearDown() override { base::log::setGlobalLevel(7); }

    // Settings of a movie `width` × `height` (cut to even sides) into `out`.
    ExportSettings settings(double width, double height, double fps, double quality)
    {
        // The same size is given for both size arguments; odd sides are cut to even by the
        // encoder, as the 321×241 test shows.
        return ExportSettings::make(out, {width, height}, {width, height}, fps, quality).value();
    }

    // Everything one export yields: the completion outcome, the posted notice's user info and what
    // the delegate saw.
    struct Run {
        base::VoidResult outcome;
        QVariantMap notice;
        std::vector<std::string> frameFailures;
        int framesRendered = 0;
    };

    // Exports `count` pictures of the movie's size through the pull loop.
    Run exportPictures(const std::shared_ptr<MetalVideoRecorder>& encoder, int count, bool noisy = false,
                       int wrongSizeAt = -1)
    {
        // The encoder's own width and height are used, i.e. after the even cut, so pictures match
        // the movie.
        auto pictures = std::make_shared<Pictures>(encoder->width(), encoder->height(), count, noisy);
        pictures->wrongSizeAt = wrongSizeAt;
        pictures->encoder = encoder;
        encoder->setDelegate(pictures);
        std::promise<base::VoidResult> done;
        // The promises are captured by reference and get() waits with no timeout, so an export
        // that never completes or never posts hangs the test.
        encoder->setCompletion([&](const base::VoidResult& outcome) { done.set_value(outcome); });
        std::promise<QVariantMap> posted;
        auto token = base::NotificationCenter::defaultCenter().addObserver(
            base::notifications::kVideoProcessingComplete, base::NotificationCenter::Delivery::PostingThread,
            [&](const base::Notification& n) { posted.set_value(n.userInfo); });
        EXPECT_TRUE(encoder->startRecording());
        // Members initialize in order, so this waits for the completion first and then the notice;
        // both must arrive.
        Run run{done.get_future().get(), posted.get_future().get(), {}, 0};
        run.frameFailures = pictures->failures;
        run.framesRendered = pictures->written.load();
        return run;
    }

    std::string log() { return test::logText(project / "log"); }

    fs::path project;
    fs::path out;
    std::shared_ptr<project::VideoConfig> config;
};

// 90 frames of 1280×720 at 30 fps and quality 0.7, checked in stream metadata, timestamps, pixels
// and the log.
TEST_F(MetalVideoRecorderTest, WritesAnH264MovieOfTheRenderedPictures)
{
    ExportEncoderOptions options;
    options.identifier = "export-1";
    auto encoder = MetalVideoRecorder::create(out, settings(1280, 720, 30, 0.7), config,
                                              std::move(options));
    ASSERT_TRUE(encoder) << encoder.error().describe();
    const Run run = exportPictures(*encoder, 90);
    ASSERT_TRUE(run.outcome) << run.outcome.error().describe();
    EXPECT_EQ(run.notice.value("identifier").toString(), "export-1");
    EXPECT_FALSE(run.notice.contains("error"));
    EXPECT_EQ((*encoder)->frameCount(), 90u);

    const auto info = test::probe(out, "-show_streams -show_format -count_frames");
    ASSERT_EQ(info["streams"].size(), 1u);
    const auto& v = info["streams"][0];
    EXPECT_EQ(v["codec_name"], "h264");
    EXPECT_EQ(v["profile"], "High");
    EXPECT_EQ(v["width"], 1280);
    EXPECT_EQ(v["height"], 720);
    EXPECT_EQ(v["pix_fmt"], "yuv420p");
    EXPECT_EQ(v["color_space"], "bt709");
    EXPECT_EQ(v["color_primaries"], "bt709");
    EXPECT_EQ(v["color_transfer"], "bt709");
    EXPECT_EQ(v["color_range"], "tv");
    EXPECT_EQ(v["r_frame_rate"], "30/1");
    EXPECT_EQ(v["avg_frame_rate"], "30/1");
    // On a 1/240 s time base each 30 fps frame lasts 8 ticks.
    EXPECT_EQ(v["time_base"], "1/240");
    EXPECT_EQ(v["nb_read_frames"], "90");
    EXPECT_EQ(info["format"]["tags"]["major_brand"], "M4V ");
    // x264 states its settings in the stream: the rule's bit rate, one pass.
    const std::string bytes = test::fileBytes(out);
    // x264 writes its settings as text into the stream. The trailing space keeps "bitrate=1866"
    // from also matching a longer number.
    EXPECT_NE(bytes.find("rc=abr"), std::string::npos);
    EXPECT_NE(bytes.find("bitrate=1866 "), std::string::npos);

    std::string times;
    ASSERT_EQ(test::run("ffprobe -v error -select_streams v -show_entries frame=best_effort_timestamp -of "
                        "default=nw=1:nk=1 " +
                            test::quoted(out),
                        &times),
              0);
    std::vector<int> ticks;
    std::istringstream lines(times);
    // Only lines beginning with a digit are taken as timestamps; any other output is skipped.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])))
            ticks.push_back(std::stoi(line));
    std::vector<int> expected;
    for (int n = 0; n < 90; ++n)
        expected.push_back(n * 8); // n/30 s on the 1/240 s time line
    EXPECT_EQ(ticks, expected);

    // The first picture: red on top, blue below (rows top-down), in BT.709.
    std::string rgb;
    ASSERT_EQ(test::run("ffmpeg -v error -i " + test::quoted(out) + " -frames:v 1 -f rawvideo -pix_fmt rgb24 -", &rgb),
              0);
    // rgb24 is 3 bytes per pixel, so one 1280×720 frame is 2,764,800 bytes.
    ASSERT_EQ(rgb.size(), 1280u * 720 * 3);
    const auto pixel = [&](int x, int y) {
        const auto* p = reinterpret_cast<const uint8_t*>(rgb.data()) + (static_cast<size_t>(y) * 1280 + x) * 3;
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    // A per-channel tolerance of 6 absorbs compression and YUV-to-RGB rounding.
    const auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
        return std::abs(a[0] - b[0]) <= 6 && std::abs(a[1] - b[1]) <= 6 && std::abs(a[2] - b[2]) <= 6;
    };
    // In frame 0 the bar covers x 0..7, so x = 900 sees only the red top (y 60) and blue bottom (y
    // 660).
    EXPECT_TRUE(near(pixel(900, 60), {255, 0, 0}));
    EXPECT_TRUE(near(pixel(900, 660), {0, 0, 255}));

    const std::string text = log();
    for (const char* line : {"Initializing MetalVideoRecorder with size: (1280.0, 720.0), FPS: 30.0",
                             "Quality Multiplier: 0.6", "Target bitrate: 1866240", "Resolution: 1280.0x720.0",
                             "Recording session started", "最终性能统计:", "  总帧数: 90", "Recording finished"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Reports come every hundred frames, so a 90-frame export logs only the final statistics.
    EXPECT_EQ(text.find("性能统计 (录制):"), std::string::npos) << "no report before frame 100";
}

// 200 frames give exactly two reports, at frames 100 and 200. The finished encoder must then
// refuse a second start and log its writer status.
TEST_F(MetalVideoRecorderTest, ReportsEveryHundredFramesAndRefusesASecondStart)
{
    auto encoder = MetalVideoRecorder::create(out, settings(321, 241, 60, 0.3), config);
    ASSERT_TRUE(encoder);
    EXPECT_EQ((*encoder)->width(), 320);
    EXPECT_EQ((*encoder)->height(), 240);
    const Run run = exportPictures(*encoder, 200);
    ASSERT_TRUE(run.outcome) << run.outcome.error().describe();
    const auto second = (*encoder)->startRecording();
    EXPECT_FALSE(second);

    const std::string text = log();
    EXPECT_EQ(test::occurrences(text, "性能统计 (录制):"), 2u);
    EXPECT_EQ(test::occurrences(text, "编码性能统计:"), 2u);
    EXPECT_LT(text.find("  已录制帧数: 100"), text.find("  已录制帧数: 200"));
    EXPECT_NE(text.find("[ERROR] Cannot start recording - AssetWriter in wrong status: 2"), std::string::npos);
    // At 60 fps, frame 1 stands at 4/240 s; the odd requested size decodes cleanly.
    std::string errors;
    // Decoding into the null muxer with stderr redirected into `errors` shows any decode
    // complaint; an empty string means none.
    EXPECT_EQ(test::run("ffmpeg -v error -i " + test::quoted(out) + " -f null - 2>&1", &errors), 0);
    EXPECT_EQ(errors, "");
    const auto info = test::probe(out);
    EXPECT_EQ(info["streams"][0]["width"], 320);
    EXPECT_EQ(info["streams"][0]["r_frame_rate"], "60/1");
}

// The folder exists when the encoder is made but is removed before the start, so creating the file
// fails at startRecording.
TEST_F(MetalVideoRecorderTest, AStartFailureIsReportedAtOnce)
{
    const fs::path gone = project / "gone";
    fs::create_directories(gone);
    auto encoder = MetalVideoRecorder::create(gone / "export.m4v", settings(320, 240, 30, 0.7), config);
    ASSERT_TRUE(encoder);
    fs::remove_all(gone);
    bool completed = false;
    (*encoder)->setCompletion([&](const base::VoidResult&) { completed = true; });
    const auto started = (*encoder)->startRecording();
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().message.find("export.m4v"), std::string::npos) << started.error().message;
    EXPECT_FALSE((*encoder)->isRecording());
    EXPECT_NE(log().find("[ERROR] Cannot start recording - AssetWriter failed: Optional(Cannot create "),
              std::string::npos);
    // A start failure is returned to the caller directly; the completion callback is not run.
    EXPECT_FALSE(completed);
}

// Noisy frames at quality 1.0 leave the encoder nothing to compress, so the file soon passes the
// 200 KiB limit.
TEST_F(MetalVideoRecorderTest, AWriteErrorFailsTheExportAndLeavesNoFile)
{
    auto encoder = MetalVideoRecorder::create(out, settings(640, 480, 30, 1.0), config);
    ASSERT_TRUE(encoder);
    // The disk is "full" after 200 kB: later writes fail with EFBIG.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 200 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const Run run = exportPictures(*encoder, 150, true);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_FALSE(run.outcome);
    EXPECT_NE(run.outcome.error().message.find("File too large"), std::string::npos) << run.outcome.error().message;
    EXPECT_TRUE(run.notice.contains("error"));
    // A failed export removes its partial file.
    EXPECT_FALSE(fs::exists(out));
    EXPECT_LT((*encoder)->frameCount(), 150u) << "the export stops at the failure";
    EXPECT_NE(log().find("[ERROR] The export failed: "), std::string::npos);
}

// Frames 0..4 are written and frame 5 is refused. The export must fail there, not carry on with
// the remaining frames shifted one place earlier in time.
TEST_F(MetalVideoRecorderTest, ARefusedFrameFailsTheExportInsteadOfShiftingTheRest)
{
    auto encoder = MetalVideoRecorder::create(out, settings(320, 240, 30, 0.7), config);
    ASSERT_TRUE(encoder);
    const Run run = exportPictures(*encoder, 100, false, 5);
    ASSERT_FALSE(run.outcome);
    EXPECT_NE(run.outcome.error().message.find("does not fit"), std::string::npos) << run.outcome.error().message;
    ASSERT_EQ(run.frameFailures.size(), 1u);
    EXPECT_EQ(run.framesRendered, 6) << "no frame is asked for after the refused one";
    EXPECT_EQ((*encoder)->frameCount(), 5u);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_NE(log().find("[ERROR] Failed to append frame 5: "), std::string::npos);
}

TEST_F(MetalVideoRecorderTest, LettingGoOfTheEncoderEndsTheExportAndRemovesItsFile)
{
    auto created = MetalVideoRecorder::create(out, settings(320, 240, 30, 0.7), config);
    ASSERT_TRUE(created);
    std::shared_ptr<MetalVideoRecorder> encoder = std::move(*created);
    // A million frames means only dropping the encoder can end this export.
    auto pictures = std::make_shared<Pictures>(320, 240, 1'000'000);
    pictures->encoder = encoder;
    encoder->setDelegate(pictures);
    std::promise<base::VoidResult> done;
    encoder->setCompletion([&](const base::VoidResult& outcome) { done.set_value(outcome); });
    ASSERT_TRUE(encoder->startRecording());
    // Waits until 20 frames are in so the release lands mid-export.
    while (pictures->written.load() < 20)
        std::this_thread::yield();
    // This is the only owner, since the delegate holds a weak pointer. Dropping it must end the
    // export with a failure and remove the file.
    encoder.reset();
    auto outcome = done.get_future();
    // The 30 s bound turns a hang into a test failure.
    ASSERT_EQ(outcome.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(outcome.get());
    EXPECT_FALSE(fs::exists(out));
    EXPECT_LT(pictures->written.load(), 1'000'000);
}

// One second of a 1 kHz tone in buffers of 1024 frames.
class Tone final : public ExportAudioSource {
public:
    // Interleaved stereo at 44100 Hz, 1024 frames per buffer. The 44th buffer covers frames
    // 44032..45055, so about 1.02 s is produced in total.
    base::VoidResult start() override { return {}; }
    base::Result<std::optional<platform::AudioSample>> nextBuffer() override
    {
        // An empty optional marks the end of the sound.
        if (m_frames >= 44100)
            return std::optional<platform::AudioSample>{};
        for (int i = 0; i < 1024; ++i) {
            // Amplitude 0.25, the same value on both channels; the phase continues across buffers
            // through m_frames.
            const float v = 0.25F * static_cast<float>(std::sin(2 * M_PI * 1000 * (m_frames + i) / 44100.0));
            m_buffer[2 * i] = m_buffer[2 * i + 1] = v;
        }
        // The same array is refilled on every call, so a sample's data holds only until the next
        // nextBuffer. Its time is m_frames/44100 s.
        platform::AudioSample sample{m_buffer.data(), 1024, 44100, 2, base::MediaTime::make(m_frames, 44100)};
        m_frames += 1024;
        return std::optional<platform::AudioSample>(sample);
    }
    void cancel() override { cancelled = true; }
    bool cancelled = false;

private:
    int64_t m_frames = 0;
    std::array<float, 2048> m_buffer{};
};

// 60 frames at 30 fps give a 2 s picture track beside the 1 s tone. The audio must be a second
// stream, no longer than the video, and loud from its start.
TEST_F(MetalVideoRecorderTest, WritesTheSoundOfItsAudioSourceBesideThePictures)
{
    ExportEncoderOptions options;
    options.audio = std::make_unique<Tone>();
    auto encoder = MetalVideoRecorder::create(out, settings(320, 240, 30, 0.7), config,
                                              std::move(options));
    ASSERT_TRUE(encoder);
    const Run run = exportPictures(*encoder, 60);
    ASSERT_TRUE(run.outcome) << run.outcome.error().describe();
    const auto info = test::probe(out);
    ASSERT_EQ(info["streams"].size(), 2u);
    const auto& a = info["streams"][1];
    EXPECT_EQ(a["codec_name"], "aac");
    EXPECT_EQ(a["sample_rate"], "44100");
    EXPECT_EQ(a["channels"], 2);
    EXPECT_LE(test::number(a["duration"]), test::number(info["streams"][0]["duration"]) + 0.03);
    EXPECT_NEAR(test::number(a["duration"]), 1.0, 0.05);
    const auto pcm = test::decodeMono(out);
    EXPECT_NEAR(test::firstLoudSec(pcm), 0.0, 0.03);
}

} // namespace
} // namespace daderuz::render
