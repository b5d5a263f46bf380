/*
 * Checks VideoConfig's starting values, how its screen and camera frame counts follow from a
 * duration and a rate, which size updates move the output resolution, and that a new project
 * directory clears every file location held in its paths.
 */
#include "project/VideoConfig.h"

#include <gtest/gtest.h>

#include <QStandardPaths>

#include <cmath>
#include <limits>
#include <tuple>

using daderuz::project::VideoConfig;
using daderuz::project::VideoResolution;

TEST(VideoConfig, StartsWithTheDefaults)
{
    // A fresh config has no duration yet, so both frame counts are zero, and its resolution is a
    // custom one of the default input size.
    const VideoConfig c;
    EXPECT_EQ(c.inputWidth(), 3456);
    EXPECT_EQ(c.inputHeight(), 2234);
    EXPECT_EQ(c.fps(), 10);
    EXPECT_EQ(c.renderFps(), 10);
    EXPECT_EQ(c.resolution(), VideoResolution::custom(3456, 2234));
    EXPECT_EQ(c.duration(), 0);
    EXPECT_EQ(c.totalFrames(), 0);
    EXPECT_EQ(c.cameraInputWidth(), 1920);
    EXPECT_EQ(c.cameraInputHeight(), 1080);
    EXPECT_EQ(c.cameraFps(), 30);
    EXPECT_EQ(c.cameraDuration(), 0);
    EXPECT_EQ(c.cameraTotalFrames(), 0);
    EXPECT_FALSE(c.streamType());
    EXPECT_FALSE(c.area());
    EXPECT_TRUE(c.useHardwareEncoder());
    EXPECT_FALSE(c.currentLogger());
    EXPECT_EQ(c.filePaths().projectDirectory().string(),
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString());
    EXPECT_FALSE(c.filePaths().videoURL());
    EXPECT_FALSE(c.filePaths().keyboardDataURL());
}

TEST(VideoConfig, FrameCountsRoundUpWithTheRateOfTheLastDurationUpdate)
{
    VideoConfig c;
    // At the default 10 fps, 2.01 s is 20.1 frames, which the count takes up to 21.
    c.updateDuration(2.01);
    EXPECT_EQ(c.totalFrames(), 21); // up, not to nearest
    c.updateDuration(0);
    EXPECT_EQ(c.totalFrames(), 0);
    // The count is worked out only inside updateDuration, with the rate set at that moment: 2 s at
    // 10 fps gives 20, and this stays after updateFPS(60) until the duration is set again, which
    // then gives 2 × 60 = 120.
    c.updateDuration(2);
    c.updateFPS(60);
    EXPECT_EQ(c.totalFrames(), 20); // a new rate does not recount
    c.updateDuration(2);
    EXPECT_EQ(c.totalFrames(), 120);

    c.updateCameraFPS(25);
    // At 25 fps, 1.01 s is 25.25 frames, taken up to 26; the camera keeps its own rate and count.
    c.updateCameraDuration(1.01);
    EXPECT_EQ(c.cameraTotalFrames(), 26);
    EXPECT_EQ(c.totalFrames(), 120); // the screen count is untouched

    const double inf = std::numeric_limits<double>::infinity();
    // The static frameCount gives 0 for a NaN, infinite or negative duration and for a negative
    // infinite rate, and a product past the int64 range (1e300 × 10) stops at its maximum.
    for (const auto& [duration, fps, frames] : std::initializer_list<std::tuple<double, double, std::int64_t>>{
             {std::nan(""), 10, 0},
             {inf, 10, 0},
             {-1, 10, 0},
             {1, -inf, 0},
             {1e300, 10, std::numeric_limits<std::int64_t>::max()}})
        EXPECT_EQ(VideoConfig::frameCount(duration, fps), frames) << duration << " x " << fps;
}

TEST(VideoConfig, InputSizeMovesTheResolutionAndCameraSizeDoesNot)
{
    VideoConfig c;
    // Only the screen input size resets the resolution; the camera size leaves it alone, and the
    // render rate is kept apart from the recording rate, which stays at 10.
    c.updateInputSize(1920, 1080);
    EXPECT_EQ(c.resolution(), VideoResolution::custom(1920, 1080));
    c.updateCameraInputSize(640, 480);
    EXPECT_EQ(c.resolution(), VideoResolution::custom(1920, 1080));
    EXPECT_EQ(c.cameraInputWidth(), 640);
    c.updateRenderFPS(40);
    EXPECT_EQ(c.renderFps(), 40);
    EXPECT_EQ(c.fps(), 10);
}

TEST(VideoConfig, SetProjectDirectoryForgetsEveryFile)
{
    VideoConfig c;
    // Taken by reference, so the setters below change the config's own paths.
    auto& p = c.filePaths();
    p.setVideoURL("/a/recorded_output.mp4");
    p.setCameraVideoURL("/a/recorded_output_camera.mp4");
    p.setMouseDataURL("/a/recorded_output_mouse.json");
    p.setMicrophoneAudioURL("/a/recorded_output_mic.m4a");
    p.setSystemAudioURL("/a/recorded_output_system.m4a");
    p.setKeyboardDataURL("/a/recorded_output_keyboard.json");
    // Setting the directory clears all six file locations set above.
    p.setProjectDirectory("/b");
    EXPECT_EQ(p.projectDirectory(), "/b");
    EXPECT_FALSE(p.videoURL() || p.cameraVideoURL() || p.mouseDataURL() || p.microphoneAudioURL() ||
                 p.systemAudioURL() || p.keyboardDataURL());
}
