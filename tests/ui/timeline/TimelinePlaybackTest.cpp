// Playback of a generated project on the real application clock: the
// preview's time keeps to the wall clock, and the scene's audio, heard on the
// rig's sound server, starts with the play.
#include "ui/timeline/TimelineViewModel.h"

#include "TimelineTestProject.h"
#include "TimelineToneWatch.h"
#include "ZoomTrackRig.h"

#include "base/Clock.h"
#include "base/EventPump.h"
#include "shell/TimeUpdater.h"
#include "support/OwnSoundServer.h"
#include "support/TestEnv.h"
#include "ui/editor/MetalView.h"

#include <QGuiApplication>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

using namespace daderuz;
using ui::timeline::TimelineViewModel;

constexpr int64_t kMs = 1'000'000;

TEST(TimelinePlayback, ThePreviewKeepsToTheWallClockAndTheAudioStartsWithPlay)
{
    DZ_REQUIRE_RIG(QGuiApplication::platformName() == QStringLiteral("xcb") && test::haveXServer(),
                   "an X server (scripts/test starts Xvfb)");
    // A sound server of the test's own: on the shared one this tone would
    // reach the other test programs listening there, and theirs this test.
    QString error;
    const auto sound = test::OwnSoundServer::start(&error);
    DZ_REQUIRE_RIG(sound, "PulseAudio: " + error.toStdString());
    const auto useSound = sound->useInThisProcess();
    // The scene's line per drawn frame, shown for a failure only.
    std::optional<test::HeldStdout> quiet(std::in_place);
    test::TimelineTestProject project({.seconds = 12, .screenMovie = true, .microphone = true});
    project.scene->showCameraVideo.set(false);
    TimelineViewModel model(QStringLiteral("playback"), project.path(), *project.document, project.duration());

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* preview = new ui::MetalView(*project.scene, &window);
    layout->addWidget(preview);
    window.resize(320, 180);
    window.show();
    // The editor's preview shows the model's time.
    QObject::connect(&model, &TimelineViewModel::currentTimeChanged, preview, &ui::MetalView::setCurrentTime);
    int draws = 0;
    int64_t playNs = 0;
    std::vector<double> drawLags; // wall clock since play less the time drawn
    QObject::connect(preview, &ui::MetalView::frameSwapped, [&] {
        ++draws;
        if (model.isPlaying())
            drawLags.push_back(double(base::nowNs() - playNs) / 1e9 - preview->currentTime());
    });
    ASSERT_TRUE(test::pumpUntil([&] { return draws > 0; }));

    test::ToneWatch tone;
    ASSERT_TRUE(tone.started());
    ASSERT_TRUE(test::pumpUntil([&] { return tone.buffers() > 20; })); // the monitor stream runs

    shell::TimeUpdater clock; // "pfps" 40: a post every 25 ms
    const double period = clock.interval();
    model.followClock();
    clock.start();

    int steps = 0;
    double worstStepError = 0;
    double startedAt = 0;
    QObject::connect(&model, &TimelineViewModel::currentTimeChanged, [&](double t) {
        if (!model.isPlaying())
            return;
        ++steps;
        worstStepError = std::max(worstStepError, std::fabs(t - (model.lastFrameTime() - startedAt)));
    });
    playNs = base::nowNs();
    model.play();
    startedAt = model.lastFrameTime();
    test::pumpUntil([] { return false; }, 10'000);
    const double wall = double(base::nowNs() - playNs) / 1e9;
    const double shown = model.currentTime();
    model.pause();
    clock.stop();

    // Each step puts the play head at the wall-clock time since play, so no
    // error accumulates over 10 s whatever the ticks' jitter, and the preview
    // draws the time of the last step.
    EXPECT_GT(steps, 200) << "the clock's posts did not reach the play loop";
    EXPECT_LT(worstStepError, 1e-9);
    EXPECT_LE(shown, wall);
    EXPECT_GT(shown, wall - 0.5);
    ASSERT_GT(drawLags.size(), 100u) << "the preview did not follow the play head";
    std::nth_element(drawLags.begin(), drawLags.begin() + drawLags.size() / 2, drawLags.end());
    const double medianDrawLag = drawLags[drawLags.size() / 2];
    EXPECT_LE(medianDrawLag, period);

    const auto heard = tone.firstLoudNs();
    ASSERT_TRUE(heard) << "the microphone track was not heard";
    quiet.reset();
    std::printf("steps %d, median draw lag %.1f ms, tone heard %.1f ms after play\n", steps, medianDrawLag * 1e3,
                double(*heard - playNs) / double(kMs));
    EXPECT_GE(*heard, playNs - 10 * kMs);
    EXPECT_LE(*heard, playNs + 150 * kMs) << "heard " << double(*heard - playNs) / kMs << " ms after play";
}

} // namespace
