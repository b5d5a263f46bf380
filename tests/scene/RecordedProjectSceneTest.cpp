// End to end: the scene the editor makes for a project the recording engine
// has just finished (real X server, real capture and writers, real mouse
// clicks) holds the movie's duration, the cursor path, automatic zoom blocks
// and a camera path. The recording runs on an X server and a sound server of
// its own (SceneOfARecordingRigs), so nothing other test programs show
// reaches it.
#include "base/EventPump.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "project/ProjectManager.h"
#include "record/RecordEngine.h"
#include "scene/Scene3D.h"
#include "shell/WindowManager.h"
#include "support/MediaCheck.h"
#include "support/RecordingDriver.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

using namespace daderuz;
namespace fs = std::filesystem;

namespace {

class SceneOfARecording : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!test::OwnXServer::runningOnOwnDisplay())
            GTEST_SKIP() << "runs on servers of its own (SceneOfARecordingRigs)";
        base::registerLaunchDefaults();
        ASSERT_TRUE(m_screen.start());
        m_token = test::countPosts(base::notifications::kRecordingStarted, m_started);
        shell::WindowManager::shared().showRecordingControlBar(QStringLiteral("00:00:00"));
        test::pumpFor(100);
    }
    void TearDown() override
    {
        test::cancelRecordingAndCloseWindows();
        test::pumpFor(50);
    }

    static record::RecordEngine& engine() { return record::RecordEngine::shared(); }

    test::MovingScreen m_screen;
    base::NotificationCenter::Token m_token;
    int m_started = 0;
};

TEST_F(SceneOfARecording, HasTheMoviesDurationCursorPathZoomBlocksAndCameraPath)
{
    ASSERT_TRUE(test::runEngine([](auto done) { engine().startRecordingAsync(record::RecordingConfig{}, done); }));
    const auto folder = engine().currentProjectDirectory();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(test::waitUntilRecordingStarted(m_screen, m_started, "go"));
    // A user at work: moving and clicking across the screen.
    for (int i = 0; i < 6; ++i) {
        test::run("xdotool mousemove_relative -- 60 25 mousedown 1 sleep 0.1 mouseup 1");
        m_screen.command("go");
        test::pumpFor(300);
    }
    test::pumpFor(800);
    ASSERT_TRUE(test::runEngine([](auto done) { engine().stopRecordingAsync(done); }));
    test::pumpFor(200);

    // The editor's scene, as the editor window makes it for a fresh recording.
    scene::Scene3D scene(*folder);
    const double movieSec =
        test::number(test::probe(*folder / "recorded_output.mp4", "-show_format")["format"]["duration"]);
    const auto& config = *scene.videoConfig();
    EXPECT_EQ(scene.videoConfig(), project::ProjectManager::shared().videoConfig(*folder));
    EXPECT_GT(movieSec, 2.0);
    EXPECT_NEAR(config.duration(), movieSec, 0.05);
    EXPECT_EQ(config.inputWidth(), 1920);
    EXPECT_GT(config.fps(), 0);

    const auto& samples = scene.events.rawSampledPoints;
    EXPECT_NEAR(static_cast<double>(samples.size()), config.duration() * 60, 1.0) << "one sample per frame at 60";
    EXPECT_EQ(scene.events.springPositions.size(), samples.size());
    const auto [minX, maxX] = std::ranges::minmax(samples, {}, &project::PointTS::x);
    EXPECT_GT(maxX.x - minX.x, 100) << "the cursor moved";
    EXPECT_TRUE(std::ranges::any_of(samples, &project::PointTS::isPressed)) << "the clicks are in the path";

    ASSERT_FALSE(scene.scenes.get().empty()) << "automatic zoom blocks";
    EXPECT_GT(scene.scenes.get().front().zoom, 1.0f);
    ASSERT_EQ(scene.events.cameraMoveData.size(), samples.size());
    EXPECT_TRUE(std::ranges::any_of(scene.events.cameraMoveData, [](const auto& c) { return c.x != 0 || c.y != 0; }))
        << "a camera path";
}

} // namespace

TEST(SceneOfARecordingRigs, RunsOnServersOfItsOwn)
{
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    test::expectPassingOnOwnServers(QStringLiteral("SceneOfARecording.*"));
}
