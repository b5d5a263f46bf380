/*
 * Checks that VideoFrameProcessor hands out, for each export time, the movie picture on screen at
 * that moment, and that ExportFrameReaders builds the screen and camera processors. Test movies
 * are made once per suite with ffmpeg filters. reader() opens one with MovieReader and passes its
 * nominal frame rate together with the export rate. Each nextFrame call advances the export time
 * by 1 / targetFps, so times() reads the pictures in request order. The cases cover frame-rate
 * conversion, B-frames, reset, still stretches, colour tags of the decoded planes, log messages
 * and setup failures.
 */
#include "render/ExportFrameReaders.h"
#include "render/VideoFrameProcessor.h"

#include "MediaFixtures.h"
#include "base/ProjectLogger.h"
#include "scene/LogText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

namespace daderuz::render {
namespace {

namespace fs = std::filesystem;
using test::makeMovie;

// Movies shared by the cases: made once per run.
class VideoFrameProcessorTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, so every case reads the same files.
    static void SetUpTestSuite()
    {
        // The folder is held through a heap pointer that TearDownTestSuite deletes.
        folder = new fs::path(test::mediaTestFolder("reader"));
        // Both movies last 2 s, at 60 and 30 fps respectively.
        makeMovie(*folder / "60.mp4", "testsrc2=size=320x240:rate=60:duration=2");
        makeMovie(*folder / "30.mp4", "testsrc2=size=320x240:rate=30:duration=2");
        // Decoded out of order: B-frames.
        makeMovie(*folder / "bframes.mp4", "testsrc2=size=320x240:rate=30:duration=2", "-bf 3 -b_strategy 0");
        // Pictures only from 0 to 1 s and from 4 to 5 s: a still screen in between.
        makeMovie(*folder / "still.mp4", "testsrc2=size=320x240:rate=30:duration=5",
                  "-vf \"select='lt(t\\,1)+gte(t\\,4)'\" -fps_mode passthrough");
    }
    static void TearDownTestSuite() { delete folder; }

    static std::unique_ptr<VideoFrameProcessor> reader(const std::string& movie, double targetFps)
    {
        // A failed open is recorded with its description and yields null, which the callers assert
        // on.
        auto opened = platform::MovieReader::open(*folder / movie);
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().describe());
        if (!opened)
            return nullptr;
        // The file's nominal rate becomes the source rate; the ratio to targetFps drives the
        // conversion.
        const double original = (*opened)->info().nominalFrameRate;
        // "reader" is the name that prefixes this processor's printed messages.
        return std::make_unique<VideoFrameProcessor>(std::move(*opened), "reader", original, targetFps);
    }

    // The times of the pictures given for `count` requests (-1 for none).
    static std::vector<double> times(VideoFrameProcessor& r, int count)
    {
        std::vector<double> out;
        for (int i = 0; i < count; ++i) {
            // The result is an error, an empty value when no picture is left, or a frame.
            auto frame = r.nextFrame();
            EXPECT_TRUE(frame) << (frame ? "" : frame.error().describe());
            // Both an error and an empty result are recorded as -1, so a missing picture shows up
            // in the comparison.
            out.push_back(frame && *frame ? (*frame)->timeSec : -1);
        }
        return out;
    }

    static fs::path* folder;
};

// Set in SetUpTestSuite and freed in TearDownTestSuite.
fs::path* VideoFrameProcessorTest::folder = nullptr;

TEST_F(VideoFrameProcessorTest, GivesThePictureOnScreenAtEachExportTime)
{
    struct Case {
        const char* movie;
        double targetFps;
        double sourceFps;
        int requests;
    };
    // 60 fps asked at 30: every second picture; 30 fps asked at 60: every
    // picture twice, the first one too. The request at exactly the duration
    // (2 s) still gets the last picture; the one after it gets none.
    for (const Case c : {Case{"60.mp4", 30, 60, 62}, Case{"30.mp4", 60, 30, 122}, Case{"bframes.mp4", 30, 30, 62}}) {
        SCOPED_TRACE(c.movie);
        auto r = reader(c.movie, c.targetFps);
        ASSERT_TRUE(r);
        // The duration comes from the file, not from the count of requests.
        EXPECT_DOUBLE_EQ(r->videoDuration(), 2.0);
        const auto got = times(*r, c.requests);
        for (int n = 0; n < c.requests; ++n) {
            const double t = n / c.targetFps;
            // The expected picture is floor(t * source) clamped to the last index, then turned
            // back into time. For 60.mp4 at 30 fps, request 60 is at t = 2.0, so 120 is clamped to
            // 119 and gives 119 / 60 s. For 30.mp4 at 60 fps, request 3 is at t = 0.05, so
            // floor(1.5) = 1 and gives 1 / 30 s. The 1e-9 keeps products such as 1.9999999 from
            // rounding down. Only the last request, past the duration, gets no picture.
            const double expected =
                n == c.requests - 1 ? -1 : std::min(std::floor(t * c.sourceFps + 1e-9), 2 * c.sourceFps - 1) / c.sourceFps;
            ASSERT_NEAR(got[static_cast<size_t>(n)], expected, 1e-9) << "request " << n << " at " << t << " s";
        }
        // The time also advances for the final request that got nothing: for 60.mp4 it reaches 62
        // / 30.
        EXPECT_NEAR(r->currentTime(), c.requests / c.targetFps, 1e-12);
    }
}

TEST_F(VideoFrameProcessorTest, ResetRewindsToTheFirstPicture)
{
    auto r = reader("60.mp4", 30);
    ASSERT_TRUE(r);
    // Moves ten requests in so that reset has something to undo.
    times(*r, 10);
    ASSERT_TRUE(r->reset());
    EXPECT_EQ(r->currentTime(), 0);
    EXPECT_EQ(r->currentFrameTime(), 0);
    // At 30 fps on a 60 fps movie, the requests after reset land on pictures 0, 2 and 4.
    EXPECT_EQ(times(*r, 3), (std::vector<double>{0, 2 / 60.0, 4 / 60.0}));
}

TEST_F(VideoFrameProcessorTest, AStillStretchShowsThePictureFromBeforeIt)
{
    // At a target of 2 fps the requests fall every 0.5 s.
    auto r = reader("still.mp4", 2);
    ASSERT_TRUE(r);
    // Requests at 0, 0.5 ... 4.5 s.
    const auto got = times(*r, 10);
    // At 0.5 s the 30 fps movie is on picture 15.
    EXPECT_NEAR(got[1], 15 / 30.0, 1e-9);
    // Between 1 and 4 s the movie has no pictures, so picture 29, the last one before the gap,
    // stays on screen.
    for (int n : {2, 3, 4, 5, 6, 7})
        EXPECT_NEAR(got[static_cast<size_t>(n)], 29 / 30.0, 1e-9) << "at " << n / 2.0 << " s";
    // The first picture after the gap, at 4 s, is given once its time is reached.
    EXPECT_NEAR(got[8], 4.0, 1e-9);
    EXPECT_NEAR(got[9], 4.5, 1e-9);
}

TEST_F(VideoFrameProcessorTest, PicturesComeAsDecodedPlanesWithTheirColourTags)
{
    const fs::path tagged = makeMovie(*folder / "tagged.mp4", "color=c=red:size=64x48:rate=10:duration=0.5",
                                      "-colorspace bt709 -color_primaries bt709 -color_trc bt709 -color_range tv");
    // The bt470bg matrix is reported as bt601.
    const fs::path full = makeMovie(*folder / "full.mp4", "color=c=red:size=64x48:rate=10:duration=0.5",
                                    "-colorspace bt470bg -color_range pc");
    // This movie carries no colour tags; the case expects BT.601 limited range for it.
    const fs::path untagged = *folder / "60.mp4";
    // 4:4:4 is converted to 4:2:0 once, keeping its matrix and range.
    const fs::path chroma444 = makeMovie(*folder / "444.mp4", "color=c=red:size=64x48:rate=10:duration=0.5",
                                         "-pix_fmt yuv444p -colorspace bt709 -color_range tv");
    struct Case {
        fs::path file;
        platform::ColorMatrix matrix;
        platform::ColorRange range;
    };
    for (const auto& c : {Case{tagged, platform::ColorMatrix::bt709, platform::ColorRange::limited},
                          Case{full, platform::ColorMatrix::bt601, platform::ColorRange::full},
                          Case{untagged, platform::ColorMatrix::bt601, platform::ColorRange::limited},
                          Case{chroma444, platform::ColorMatrix::bt709, platform::ColorRange::limited}}) {
        SCOPED_TRACE(c.file.filename().string());
        auto opened = platform::MovieReader::open(c.file);
        ASSERT_TRUE(opened);
        auto frame = (*opened)->nextFrame();
        ASSERT_TRUE(frame && *frame);
        const platform::VideoFrame& f = **frame;
        // Every case comes out as three-plane 4:2:0, the 4:4:4 movie included.
        EXPECT_EQ(f.layout, platform::PixelLayout::yuv420p);
        EXPECT_EQ(f.matrix, c.matrix);
        EXPECT_EQ(f.range, c.range);
        EXPECT_TRUE(f.planes[0] && f.planes[1] && f.planes[2]);
        // A row stride may exceed the width because of padding, but never falls short of it.
        EXPECT_GE(f.strides[0], f.width);
        EXPECT_TRUE(f.owner);
        // The reader is destroyed here, before the planes are read, so the check below reads
        // planes that only the frame's owner keeps alive.
        opened->reset();
        // The planes outlive the reader while the frame is held: red in BT.601
        // full range or BT.709 limited range has a high Cr.
        if (c.file != untagged) {
            EXPECT_GT(f.planes[2][0], 200);
        }
    }
}

TEST_F(VideoFrameProcessorTest, PrintsItsMessagesWithItsName)
{
    ::testing::internal::CaptureStdout();
    {
        // The block scope destroys both processors before the capture ends, so whatever they print
        // on the way out is captured too.
        auto r = reader("60.mp4", 30);
        ASSERT_TRUE(r);
        // Request 60 falls at exactly 2.0 s with no picture left, which triggers the
        // last-valid-frame message.
        times(*r, 61);
        // A processor built without a movie reader gives an empty result rather than an error, and
        // its time stays at 0.
        VideoFrameProcessor detached(nullptr, "camera", 30, 60);
        EXPECT_FALSE(detached.nextFrame().value());
        EXPECT_EQ(detached.currentTime(), 0);
    }
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("reader Video duration: 2.0 seconds\n"), std::string::npos) << out;
    EXPECT_NE(out.find("reader Frame rate conversion: 60.0fps -> 30.0fps (ratio: 0.5)\n"), std::string::npos);
    EXPECT_NE(out.find("reader No more frames available but target time 2.0 is within video duration 2.0. Using "
                       "last valid frame.\n"),
              std::string::npos);
    EXPECT_NE(out.find("camera Warning: videoTrackOutput is nil\n"), std::string::npos);
}

TEST_F(VideoFrameProcessorTest, SetsUpTheScreenAndCameraReadersOfAnExport)
{
    const fs::path project = test::mediaTestFolder("reader-setup");
    // Messages from setup go to this project's log file, which the test reads back.
    auto logger = base::ProjectLogger::shared().makeProjectSink(project / "log");
    const fs::path screen = *folder / "60.mp4";
    const fs::path camera = *folder / "30.mp4";
    const fs::path soundOnly = project / "sound.m4a";
    // Makes a file with only an audio track, used both as a camera file without pictures and as a
    // screen movie without pictures.
    ASSERT_EQ(test::run("ffmpeg -nostdin -v error -y -f lavfi -i sine=duration=0.5 -c:a aac " + test::quoted(soundOnly)),
              0);

    auto both = ExportFrameReaders::setupVideoProcessing(screen, camera, 30, logger);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->frameProcessor->name(), "mainVideoFrameProcessor");
    // The main frame rate is read from the 60 fps screen file.
    EXPECT_FLOAT_EQ(both->mainVideoFrameRate, 60);
    ASSERT_TRUE(both->cameraFrameProcessor);
    EXPECT_EQ(both->cameraFrameProcessor->name(), "cameraVideoFrameProcessor");
    EXPECT_FLOAT_EQ(both->cameraFrameRate, 30);
    // The camera processor is given the export rate, 30, as its target.
    EXPECT_DOUBLE_EQ(both->cameraFrameProcessor->targetFPS(), 30);

    // No camera file, or a camera file without pictures: no camera reader, no message.
    for (const fs::path& noCamera : {project / "recorded_output_camera.mp4", soundOnly}) {
        auto screenOnly = ExportFrameReaders::setupVideoProcessing(screen, noCamera, 30, logger);
        ASSERT_TRUE(screenOnly);
        EXPECT_FALSE(screenOnly->cameraFrameProcessor);
    }
    // Falling back to screen-only writes nothing to the log.
    EXPECT_EQ(test::logText(project / "log"), "");

    // The screen movie is required.
    auto noTrack = ExportFrameReaders::setupVideoProcessing(soundOnly, camera, 30, logger);
    // A screen file with no video track fails the whole setup.
    EXPECT_FALSE(noTrack);
    auto missing = ExportFrameReaders::setupVideoProcessing(project / "missing.mp4", camera, 30, logger);
    EXPECT_FALSE(missing);
    const fs::path garbage = project / "garbage.mp4";
    // 4096 bytes of 'x' make a file that cannot be opened as a movie.
    std::ofstream(garbage) << std::string(4096, 'x');
    auto unreadable = ExportFrameReaders::setupVideoProcessing(garbage, camera, 30, logger);
    ASSERT_FALSE(unreadable);
    // The returned error names the file that failed.
    EXPECT_NE(unreadable.error().message.find(garbage.string()), std::string::npos) << unreadable.error().message;
    const std::string log = test::logText(project / "log");
    // The log must hold both a missing-video-track line and a cannot-open line from the failed
    // attempts above.
    EXPECT_NE(log.find("[ERROR] Error: No video track found"), std::string::npos) << log;
    EXPECT_NE(log.find("[ERROR] Failed to setup video processing: Cannot open"), std::string::npos) << log;
}

} // namespace
} // namespace daderuz::render
