/*
 * Tests for setting up a display capture stream: output size and point-to-pixel scale, frame
 * format and rate, the content filter, and when setup yields nothing. Each test builds a synthetic
 * capture environment with displays, windows and a "recordingControlBar" window placed on a
 * display ID, then calls setupStreamConfiguration or SCContext off the main thread. Resolution,
 * frame-rate and desktop-icon settings go through the shared user defaults, which the fixture
 * clears after each test.
 */
#include "FakeCaptureEnvironment.h"

#include "base/SettingsKeys.h"
#include "base/UserDefaults.h"
#include "project/Resolution.h"
#include "record/SCContext.h"
#include "record/StreamSetup.h"

#include <gtest/gtest.h>

using namespace daderuz;
using project::Resolution;
using project::StreamType;
using record::RecordingConfig;
using record::SCContext;

namespace {

class StreamSetupTest : public ::testing::Test {
protected:
    // The three settings persist in the shared defaults, so removing them keeps one test's values
    // out of the next.
    void TearDown() override
    {
        base::UserDefaults::standard().remove(QString::fromLatin1(base::settings::kResolution));
        base::UserDefaults::standard().remove(QString::fromLatin1(base::settings::kFrameRate));
        base::UserDefaults::standard().remove(QString::fromLatin1(base::settings::kDesktopFilesIgnore));
    }

    // Setup runs through offMainThread, always with nullptr as its second argument.
    std::optional<record::StreamSetup> setUpStream(const RecordingConfig& config)
    {
        return test::offMainThread([&] { return record::setupStreamConfiguration(config, nullptr); });
    }

    test::SyntheticCapture capture;
};

TEST_F(StreamSetupTest, OutputSizeAndScaleFollowTheStreamTypeAndResolution)
{
    struct Case {
        const char* name;
        QRect displayPixels;
        double scale;
        Resolution resolution;
        StreamType type;
        std::optional<QRectF> area;
        int width, height;
        double pointToPixel;
        std::optional<QRectF> sourceRect;
        const char* printed;
    };
    // Expected values traced: 2880x1800 at scale 2 is 1440x900 points, and 1080p gives 1080/900 =
    // 1.2 and a width of 1440 x 1.2 = 1728. A 5K display (2560x1440 points) tops out at 2160 rows,
    // so 1.5 and 3840. An area's source rect flips its y: 900 - 0 - 600 = 300, and 1117 - 50 - 600
    // = 467. Window streams and areas without a rectangle expect 0x0 at 1.0.
    const Case cases[] = {
        {"screen, scale 2, 1080p", QRect(0, 0, 2880, 1800), 2, Resolution::res1080p, StreamType::screen, {}, 1728,
         1080, 1.2, {}, "resolution: 1728 1080 1.2\n"},
        {"screen, scale 1, original", QRect(0, 0, 1920, 1080), 1, Resolution::original, StreamType::screen, {}, 1920,
         1080, 1.0, {}, "resolution: 1920 1080 1.0\n"},
        {"screen, 5K limited to 2160", QRect(0, 0, 5120, 2880), 2, Resolution::original, StreamType::screen, {}, 3840,
         2160, 1.5, {}, "resolution: 3840 2160 1.5\n"},
        {"screen, 1080 raised to 4K", QRect(0, 0, 1920, 1080), 1, Resolution::res4K, StreamType::screen, {}, 3840, 2160,
         2.0, {}, "resolution: 3840 2160 2.0\n"},
        {"area, half points at scale 2", QRect(0, 0, 2880, 1800), 2, Resolution::original, StreamType::area,
         QRectF(0, 0, 801.5, 600), 1603, 1200, 2.0, QRectF(0, 300, 801.5, 600), "resolution: 1603 1200 2.0\n"},
        {"area, bottom-left to top-left", QRect(0, 0, 1728, 1117), 1, Resolution::original, StreamType::area,
         QRectF(100, 50, 800, 600), 800, 600, 1.0, QRectF(100, 467, 800, 600), "resolution: 800 600 1.0\n"},
        {"area without a rectangle", QRect(0, 0, 1920, 1080), 1, Resolution::original, StreamType::area, {}, 0, 0, 1.0,
         {}, "resolution: 0 0 1.0\n"},
        {"window", QRect(0, 0, 2880, 1800), 2, Resolution::res720p, StreamType::window, {}, 0, 0, 1.0, {},
         "resolution: 0 0 1.0\n"},
    };
    for (const Case& c : cases) {
        // A fresh capture per case keeps each case's display 7 from meeting an earlier case's
        // display.
        test::SyntheticCapture synthetic;
        synthetic.addDisplay(7, c.displayPixels, c.scale, true);
        synthetic.environment->windows[QStringLiteral("recordingControlBar")] = 7;
        project::setResolutionSetting(c.resolution);

        // Setup is expected to print its resolution line, so stdout is captured around it and
        // searched for that line.
        testing::internal::CaptureStdout();
        const auto setup = setUpStream(RecordingConfig{c.type, c.area, {}, {}, false});
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(setup) << c.name;
        EXPECT_EQ(setup->configuration.width, c.width) << c.name;
        EXPECT_EQ(setup->configuration.height, c.height) << c.name;
        EXPECT_DOUBLE_EQ(setup->pointToPixelScale, c.pointToPixel) << c.name;
        EXPECT_EQ(setup->configuration.sourceRect, c.sourceRect) << c.name;
        // The capture size expected is the whole display in pixels whatever the stream type, even
        // when an area is recorded.
        EXPECT_EQ(setup->captureWidth, c.displayPixels.width()) << c.name << ": the whole display";
        EXPECT_EQ(setup->captureHeight, c.displayPixels.height()) << c.name;
        EXPECT_EQ(setup->scaleFactor, static_cast<int>(c.scale)) << c.name;
        EXPECT_EQ(setup->filter.display.displayID, 7u) << c.name;
        EXPECT_NE(printed.find(c.printed), std::string::npos) << c.name << ": " << printed;
    }
}

TEST_F(StreamSetupTest, FramesAreBgraAtTheFrameRateWithoutCursor)
{
    capture.addDisplay(1, QRect(0, 0, 1920, 1080), 1, true);
    capture.environment->windows[QStringLiteral("recordingControlBar")] = 1;
    // Frame rates paired with expected intervals: unset falls back to the launch defaults (60
    // fps), 30 stays 30, 0 expects one frame a second, and 1000 expects the 240 fps interval.
    for (const auto& [stored, intervalNs] : std::vector<std::pair<QVariant, int64_t>>{
             {QVariant(), 1'000'000'000 / 60}, {30, 1'000'000'000 / 30}, {0, 1'000'000'000}, {1000, 1'000'000'000 / 240}}) {
        // An invalid QVariant marks the unset case, where only the launch defaults are registered.
        if (stored.isValid())
            base::UserDefaults::standard().setValue(QString::fromLatin1(base::settings::kFrameRate), stored);
        else
            base::registerLaunchDefaults();
        const auto setup = setUpStream(RecordingConfig{});
        ASSERT_TRUE(setup);
        EXPECT_EQ(setup->configuration.minimumFrameInterval.count(), intervalNs) << stored.toString().toStdString();
        EXPECT_EQ(setup->configuration.pixelFormat, platform::PixelFormat::bgra);
        EXPECT_EQ(setup->configuration.queueDepth, 5);
        EXPECT_FALSE(setup->configuration.showsCursor);
    }
}

TEST_F(StreamSetupTest, NothingWithoutTheControlBarOrItsDisplay)
{
    capture.addDisplay(1, QRect(0, 0, 1920, 1080), 1, true);
    // At this point no "recordingControlBar" entry exists at all.
    EXPECT_FALSE(setUpStream(RecordingConfig{})) << "no control bar";
    capture.environment->windows[QStringLiteral("recordingControlBar")] = std::nullopt;
    EXPECT_FALSE(setUpStream(RecordingConfig{})) << "control bar on no display";
    capture.environment->windows[QStringLiteral("recordingControlBar")] = 9;
    EXPECT_FALSE(setUpStream(RecordingConfig{})) << "a display that is not connected";
    // The content failure is set before the bar goes back on display 1, so the last check fails
    // only for missing shareable content.
    capture.backend->setShareableContent(base::fail("CaptureStream", 2, "no X server"));
    capture.environment->windows[QStringLiteral("recordingControlBar")] = 1;
    EXPECT_FALSE(setUpStream(RecordingConfig{})) << "no shareable content";
}

TEST_F(StreamSetupTest, TheFilterLeavesOutOurWindowsAndOnRequestTheDesktopIcons)
{
    capture.addDisplay(1, QRect(0, 0, 1920, 1080), 1, true);
    const QRect full(0, 0, 1920, 1080);
    // Only window 10 (empty title, the display's full frame, "desktop" owner) is expected as the
    // desktop icons. Windows 11 to 13 differ from it in one field each and are never taken.
    capture.setWindows({
        {10, full, std::string(), 1, "desktop", true, true},          // the desktop icons
        {11, full, std::string("Desktop"), 1, "desktop", true, true}, // titled: never taken
        {12, full, std::nullopt, 1, "desktop", true, true},           // without any title: never taken
        {13, QRect(0, 0, 100, 100), std::string(), 1, "desktop", true, true}, // not the display's frame
        {20, QRect(10, 10, 300, 600), std::string("Daderuz"), 2, "Daderuz", false, true},
        {21, QRect(10, 10, 300, 60), std::string(""), 2, "Daderuz", false, true},
        {30, QRect(0, 0, 800, 600), std::string("Editor"), 3, "Other", false, true},
    });
    // ID 99 is in no window of the content, and the listed order 21, 20 differs from the content's
    // order, which the result is expected to follow.
    capture.environment->excluded = {21, 20, 99};

    std::optional<platform::ContentFilter> filter;
    filter = test::offMainThread([] { return SCContext::getDisplayFilter(1); });
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->excludedWindows, (std::vector<uint32_t>{20, 21})) << "in the content's order";
    ASSERT_TRUE(SCContext::availableContent());
    EXPECT_EQ(SCContext::availableContent()->windows.size(), 7u);

    // Turning on desktop-file ignoring is expected to add window 10 after our own windows. The
    // call with std::nullopt is expected to yield a filter too.
    base::Defaults::setDesktopFilesIgnore(true);
    filter = test::offMainThread([] { return SCContext::getDisplayFilter(std::nullopt); });
    ASSERT_TRUE(filter);
    EXPECT_EQ(filter->excludedWindows, (std::vector<uint32_t>{20, 21, 10}));
}

TEST(SCContextCaptureSize, IsTheWholeDisplayInPixels)
{
    // 2881 pixels at scale 2.0 is 1440.5 points. The expected 2880 shows the points are truncated
    // before being multiplied back by the scale factor 2.
    const platform::ContentFilter filter{{1, QRect(0, 0, 2881, 1800)}, {}, 2.0};
    const auto size = SCContext::captureSize(1, filter, 2);
    EXPECT_EQ(size.width, 2880) << "1440.5 points: the fraction is dropped first";
    EXPECT_EQ(size.height, 1800);
}

} // namespace
