// Our own windows, opened through the window registry, are left out of what
// the capture stream delivers. Runs on an X server of its own, with and
// without a window manager: a window another program maps over ours starts
// out with a copy of what lay beneath it, ours included.
#include "FakeCaptureEnvironment.h"

#include "base/EventPump.h"
#include "platform/CaptureStream.h"
#include "platform/WindowSystem.h"
#include "record/CaptureEnvironment.h"
#include "record/SCContext.h"
#include "shell/WindowManager.h"
#include "support/OwnXServer.h"
#include "support/TestEnv.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace daderuz;

namespace {

constexpr QRgb kMainColour = 0x13579B;
constexpr QRgb kControlBarColour = 0x2468AC;

QWidget* solid(QRgb rgb)
{
    auto* w = new QWidget();
    QPalette p = w->palette();
    p.setColor(QPalette::Window, QColor::fromRgb(rgb));
    w->setPalette(p);
    w->setAutoFillBackground(true);
    return w;
}

class OneFrame final : public platform::CaptureStreamOutput {
public:
    void didOutputScreenFrame(const platform::ScreenFramePtr& frame) override
    {
        if (frame->status != platform::FrameStatus::complete)
            return;
        std::lock_guard lock(mutex);
        if (!pixels.empty())
            return;
        width = frame->width;
        height = frame->height;
        for (int y = 0; y < frame->height; ++y) {
            const uint8_t* row = frame->data + static_cast<ptrdiff_t>(y) * frame->bytesPerRow;
            for (int x = 0; x < frame->width; ++x)
                pixels.push_back((QRgb(row[x * 4 + 2]) << 16) | (QRgb(row[x * 4 + 1]) << 8) | row[x * 4]);
        }
        ready.notify_all();
    }
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<QRgb> pixels;
    int width = 0, height = 0;
};

TEST(CaptureExclusionOwnDisplay, TheMainWindowAndTheControlBarAreNotInTheFrames)
{
    if (!test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP() << "runs on an X server of its own (CaptureExclusionRigs)";
    ASSERT_EQ(QGuiApplication::platformName(), QLatin1String("xcb"));
    shell::WindowManager& wm = shell::WindowManager::shared();
    shell::WindowManager::ViewFactories views;
    views.contentView = [] { return solid(kMainColour); };
    views.recordingControlBar = [](const QString&) { return solid(kControlBarColour); };
    wm.setViewFactories(views);
    wm.openMainWindow();
    wm.showRecordingControlBar(QStringLiteral("00:00:00"));
    QWidget* mainWindow = wm.window(QStringLiteral("main"));
    QWidget* controlBar = wm.window(QStringLiteral("recordingControlBar"));
    ASSERT_TRUE(mainWindow && controlBar);
    ASSERT_TRUE(test::pumpUntil([&] {
        return mainWindow->windowHandle()->isExposed() && controlBar->windowHandle()->isExposed();
    }));
    test::pumpUntil([] { return false; }, 300); // let both paint

    const auto displayID = record::CaptureEnvironment::shared().displayIDOfWindow(QStringLiteral("recordingControlBar"));
    ASSERT_TRUE(displayID);
    const auto filter = test::offMainThread([&] { return record::SCContext::getDisplayFilter(displayID); });
    ASSERT_TRUE(filter);
    for (QWidget* w : {mainWindow, controlBar})
        EXPECT_NE(std::find(filter->excludedWindows.begin(), filter->excludedWindows.end(),
                            platform::WindowSystem::windowNumber(w)),
                  filter->excludedWindows.end());

    OneFrame frame;
    platform::CaptureStream stream(*filter, platform::StreamConfiguration{}, nullptr);
    ASSERT_TRUE(stream.addStreamOutput(&frame, platform::StreamOutputType::screen));
    auto started = stream.startCapture();
    ASSERT_TRUE(started) << started.error().message;
    {
        std::unique_lock lock(frame.mutex);
        ASSERT_TRUE(frame.ready.wait_for(lock, std::chrono::seconds(5), [&] { return !frame.pixels.empty(); }));
    }
    stream.stopCapture();
    EXPECT_TRUE(stream.excludesWindows());
    EXPECT_EQ(frame.width, filter->display.frame.width());
    EXPECT_EQ(std::count(frame.pixels.begin(), frame.pixels.end(), kMainColour), 0);
    EXPECT_EQ(std::count(frame.pixels.begin(), frame.pixels.end(), kControlBarColour), 0);

    wm.closeWindow(QStringLiteral("recordingControlBar"));
    wm.closeWindow(QStringLiteral("main"));
    wm.setViewFactories({});
    test::pumpUntil([] { return false; }, 50);
}

TEST(CaptureExclusionRigs, OwnDisplayTestsPassWithoutAndWithAWindowManager)
{
    DZ_REQUIRE_RIG(test::haveXServer(), "X server");
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    test::OwnXServer::expectPassingOnOwnDisplays(QStringLiteral("CaptureExclusionOwnDisplay.*"), 1);
}

} // namespace
