#include "NumberedMovie.h"
#include "RecordedMovie.h"
#include "render/CameraVideoFrameLoader.h"
#include "render/VideoFrameLoader.h"

#include "../scene/LogText.h"
#include "support/ProjectFolder.h"

#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <fstream>
#include <random>
#include <thread>

namespace {

using namespace daderuz;

class VideoFrameLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folder = test::makeProjectFolder(dir.path(), QStringLiteral("loader"));
        config = std::make_shared<project::VideoConfig>();
        config->filePaths().setProjectDirectory(folder);
    }

    // Waits until the latest seek is answered.
    static std::optional<platform::VideoFrame> settle(render::VideoFrameLoader& loader)
    {
        for (int i = 0; i < 2000 && !loader.isSettled(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_TRUE(loader.isSettled());
        return loader.copyFrame();
    }

    static int frameAt(render::VideoFrameLoader& loader, double t)
    {
        loader.seek(t);
        auto frame = settle(loader);
        return frame ? test::frameNumber(*frame) : -1;
    }

    QTemporaryDir dir;
    std::filesystem::path folder;
    std::shared_ptr<project::VideoConfig> config;
};

// The picture at t is the last frame at or before t; past the end the last
// frame stays, before the first the first shows.
TEST_F(VideoFrameLoaderTest, ShowsTheLastFrameAtOrBeforeTheAskedTime)
{
    ASSERT_TRUE(test::makeNumberedMovie(folder / "recorded_output.mp4", 4));
    render::VideoFrameLoader loader(config);
    auto first = settle(loader); // a new loader stands at time 0
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(test::frameNumber(*first), 0);
    const struct {
        double t;
        int frame;
    } cases[] = {{2.0, 20}, {2.05, 20}, {2.0999, 20}, {0.0, 0}, {3.999, 39}, {1.3, 13}, {3.45, 34},
                 {0.71, 7}, {25.0, 39}, {2.95, 29}, {-1.0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(frameAt(loader, c.t), c.frame) << "t = " << c.t;
}

// A movie the recorder wrote, its pictures at their stamps between the
// frames' ticks: at a picture's stamp the preview shows it, a moment before,
// the picture before it, in steps forward as in jumps both ways.
TEST_F(VideoFrameLoaderTest, ShowsEachPictureOfARecordedMovieFromItsStamp)
{
    constexpr int64_t kEndNs = 2'500'000'000;
    const auto stamps = test::offGridStamps(kEndNs);
    // Picture k is grey 20 + 5 (k mod 40) above the lowest quarter and
    // 20 + 5 (k div 40) in it.
    constexpr int kWidth = 64;
    constexpr int kHeight = 48;
    ASSERT_TRUE(test::writeRecordedMovie(folder / "recorded_output.mp4", kWidth, kHeight, stamps, kEndNs,
                                         [](std::size_t k, std::vector<uint8_t>& pixels) {
                                             for (int y = 0; y < kHeight; ++y) {
                                                 const auto grey = static_cast<uint8_t>(
                                                     20 + 5 * (y >= kHeight * 3 / 4 ? k / 40 : k % 40));
                                                 std::fill_n(pixels.begin() + y * kWidth * 4, kWidth * 4, grey);
                                             }
                                         }));
    const auto numberOf = [](const platform::VideoFrame& frame) {
        // BT.709 limited range: grey g has the luma 16 + 219 g / 255.
        const auto part = [&](int y) {
            const double luma = frame.planes[0][frame.strides[0] * y + frame.width / 2];
            return static_cast<int>(std::lround(((luma - 16) * 255 / 219 - 20) / 5));
        };
        return part(frame.height / 2) + 40 * part(frame.height * 7 / 8);
    };
    render::VideoFrameLoader loader(config);
    const auto shownAt = [&](double t) {
        loader.seek(t);
        auto frame = settle(loader);
        return frame ? numberOf(*frame) : -1;
    };
    std::vector<std::size_t> order(stamps.size());
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::vector<std::size_t> jumps = order;
    std::shuffle(jumps.begin(), jumps.end(), std::mt19937(5));
    for (const auto* run : {&order, &jumps}) {
        for (const std::size_t k : *run) {
            const double at = static_cast<double>(stamps[k]) / test::kRecordedNs;
            ASSERT_EQ(shownAt(at + 0.0002), static_cast<int>(k)) << "0.2 ms after the stamp of picture " << k << ", " << at << " s";
            if (k > 0) {
                ASSERT_EQ(shownAt(at - 0.0005), static_cast<int>(k) - 1)
                    << "half a millisecond before the stamp of picture " << k << ", " << at << " s";
            }
        }
    }
    EXPECT_GT(loader.fileSeekCount(), 0) << "the jumps seek in the file";
}

// Frame-by-frame steps forward decode on; small steps back come from the
// frames kept; a jump seeks.
TEST_F(VideoFrameLoaderTest, StepsForwardAndSmallStepsBackNeverSeek)
{
    // Longer than the frames a loader keeps, so the jump back needs the file.
    ASSERT_TRUE(test::makeNumberedMovie(folder / "recorded_output.mp4", 12));
    render::VideoFrameLoader loader(config);
    EXPECT_EQ(frameAt(loader, 0.5), 5);
    const int seeks = loader.fileSeekCount();
    for (int n = 6; n < 120; ++n)
        ASSERT_EQ(frameAt(loader, n / test::kNumberedFps + 0.01), n);
    for (int n = 118; n > 100; --n)
        ASSERT_EQ(frameAt(loader, n / test::kNumberedFps + 0.01), n);
    EXPECT_EQ(loader.fileSeekCount(), seeks);
    EXPECT_EQ(frameAt(loader, 0.8), 8);
    EXPECT_GT(loader.fileSeekCount(), seeks);
}

// Only the newest of several quick seeks counts.
TEST_F(VideoFrameLoaderTest, AnswersTheNewestOfQuickSeeks)
{
    ASSERT_TRUE(test::makeNumberedMovie(folder / "recorded_output.mp4", 4));
    render::VideoFrameLoader loader(config);
    for (double t : {3.0, 1.0, 2.2, 0.4, 3.61})
        loader.seek(t);
    auto frame = settle(loader);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(test::frameNumber(*frame), 36);
}

// A project without a camera movie: a loader that never yields a frame, and
// no error.
TEST_F(VideoFrameLoaderTest, AMissingCameraMovieYieldsNoFrameAndNoError)
{
    render::CameraVideoFrameLoader loader(config);
    loader.seek(1.0);
    EXPECT_FALSE(settle(loader).has_value());
    EXPECT_EQ(loader.movieFile(), folder / "recorded_output_camera.mp4");
    const std::string log = test::applicationLogText();
    EXPECT_EQ(log.find("recorded_output_camera.mp4: "), std::string::npos) << log;
}

// A file that is not a movie: an error logged, no frame, nothing stuck.
TEST_F(VideoFrameLoaderTest, AnUnreadableMovieLogsAndYieldsNoFrame)
{
    std::ofstream(folder / "recorded_output.mp4") << "not a movie";
    render::VideoFrameLoader loader(config);
    loader.seek(0.5);
    EXPECT_FALSE(settle(loader).has_value());
    EXPECT_NE(test::applicationLogText().find("Cannot open the movie for the preview"), std::string::npos);
}

// A picture that cannot be drawn: nothing, and one error line per attempt.
TEST_F(VideoFrameLoaderTest, APictureThatCannotBecomeATextureLogsEachAttempt)
{
    render::VideoFrameLoader loader(config);
    const std::size_t before = test::occurrences(test::applicationLogText(), "Failed to cmtfpb");
    platform::VideoFrame broken;
    broken.width = 64;
    broken.height = 48;
    EXPECT_FALSE(loader.createTexture(broken).has_value());
    EXPECT_FALSE(loader.createTexture(broken).has_value());
    EXPECT_EQ(test::occurrences(test::applicationLogText(), "] [ERROR] Failed to cmtfpb"), before + 2);
}

} // namespace
