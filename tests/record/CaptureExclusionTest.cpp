// Our own windows, opened through the window registry, are left out of what
// the capture stream delivers, and the recorded movie shows what lies
// beneath them. Runs on an X server of its own, with and without a window
// manager: a window another program maps over ours starts out with a copy of
// what lay beneath it, ours included.
#include "FakeCaptureEnvironment.h"

#include "base/EventPump.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "platform/CaptureStream.h"
#include "platform/Screens.h"
#include "platform/WindowSystem.h"
#include "record/CaptureEnvironment.h"
#include "record/SCContext.h"
#include "shell/WindowManager.h"
#include "support/DesktopPainter.h"
#include "support/MediaCheck.h"
#include "support/OwnXServer.h"
#include "support/RecordingDriver.h"
#include "support/TestEnv.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>

using namespace daderuz;
namespace fs = std::filesystem;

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

// The last picture of `movie` within `crop` (movie pixels), as 0xRRGGBB.
std::vector<QRgb> lastPicture(const fs::path& movie, const QRect& crop)
{
    const size_t bytes = static_cast<size_t>(crop.width()) * static_cast<size_t>(crop.height()) * 3;
    const std::string filter = "crop=" + std::to_string(crop.width()) + ":" + std::to_string(crop.height()) + ":" +
                               std::to_string(crop.x()) + ":" + std::to_string(crop.y()) +
                               ",scale=in_color_matrix=bt709:in_range=tv";
    const auto frames = test::decodeRawFrames(movie, filter, "rgb24", bytes);
    std::vector<QRgb> pixels;
    if (frames.empty())
        return pixels;
    const std::string& last = frames.back();
    for (size_t i = 0; i + 2 < last.size(); i += 3)
        pixels.push_back(qRgb(static_cast<uint8_t>(last[i]), static_cast<uint8_t>(last[i + 1]),
                              static_cast<uint8_t>(last[i + 2])));
    return pixels;
}

bool near(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3 && std::abs(qBlue(a) - qBlue(b)) <= 3;
}

// Real recordings with our control bar standing on the desktop, another
// program's window partly beneath it: the movie shows, where the bar stands,
// the root's background (a colour set by xsetroot, then a wallpaper named by
// "_XROOTPMAP_ID") and that window's pixels, without and with a compositing
// manager; an area recording under our full-screen area overlay shows the
// desktop.
class CaptureExclusionRecording : public ::testing::Test {
protected:
    static constexpr QRgb kOther = 0x6A8C2E;
    static constexpr QRgb kRootColour = 0x2050A0;
    static constexpr QRgb kPaperA = 0x335577, kPaperB = 0x997744;
    static constexpr int kSquare = 64;

    void SetUp() override
    {
        if (!test::OwnXServer::runningOnOwnDisplay())
            GTEST_SKIP() << "runs on an X server of its own (CaptureExclusionRigs)";
        base::registerLaunchDefaults();
        ASSERT_TRUE(m_painter.start());
        // The screen changes on command inside the area recorded below, so
        // that every movie begins promptly.
        ASSERT_TRUE(m_screen.start({QStringLiteral("--no-audio"), QStringLiteral("--geometry"),
                                    QStringLiteral("60x60+900+300")}));
    }
    void TearDown() override
    {
        test::cancelRecordingAndCloseWindows();
        shell::WindowManager::shared().setViewFactories({});
        test::stopProcess(m_compositor.get());
        test::pumpFor(50);
    }

    static record::RecordEngine& engine() { return record::RecordEngine::shared(); }

    // Shows the recording control bar; where it stands (empty when it did
    // not show).
    static QRect showBar()
    {
        shell::WindowManager& wm = shell::WindowManager::shared();
        wm.showRecordingControlBar(QStringLiteral("00:00:00"));
        QWidget* bar = wm.window(QStringLiteral("recordingControlBar"));
        if (!bar || !test::pumpUntil([&] { return bar->windowHandle() && bar->windowHandle()->isExposed(); }))
            return {};
        test::pumpFor(200); // let it paint
        return bar->frameGeometry();
    }

    // Records a moment of the screen (or `area`, in points from the
    // display's bottom-left corner) with the control bar where it stood
    // before; the movie. Every window is closed afterwards (the editor
    // opens after a stop).
    std::optional<fs::path> record(const QRect& bar, std::optional<QRectF> area = std::nullopt)
    {
        const QRect shown = showBar();
        EXPECT_EQ(shown, bar);
        record::RecordingConfig config;
        if (area) {
            config.streamType = project::StreamType::area;
            config.area = area;
        }
        int began = 0;
        const auto token = test::countPosts(base::notifications::kRecordingStarted, began);
        auto started = test::runEngine([&](auto done) { engine().startRecordingAsync(config, done); });
        EXPECT_TRUE(started) << started.error().message;
        const auto folder = engine().currentProjectDirectory();
        std::optional<fs::path> movie;
        if (shown == bar && started && folder) {
            EXPECT_TRUE(test::waitUntilRecordingStarted(m_screen, began));
            test::pumpFor(600);
            EXPECT_TRUE(test::runEngine([](auto done) { engine().stopRecordingAsync(done); }));
            movie = *folder / "recorded_output.mp4";
        }
        test::cancelRecordingAndCloseWindows();
        test::pumpFor(100);
        return movie;
    }

    // Checks the last picture of `movie` at the points of `where` (root
    // pixels; the movie's corner at `corner`): `expected` tells the colour
    // of a point, or nothing where a colour edge is too near to judge.
    static void expectPicture(const fs::path& movie, const QRect& where, QPoint corner,
                              const std::function<std::optional<QRgb>(QPoint)>& expected, const char* what)
    {
        const std::vector<QRgb> pixels = lastPicture(movie, where.translated(-corner));
        ASSERT_EQ(pixels.size(), static_cast<size_t>(where.width() * where.height())) << what;
        int checked = 0, wrong = 0;
        for (int y = where.top(); y <= where.bottom(); y += 4)
            for (int x = where.left(); x <= where.right(); x += 4) {
                const auto colour = expected(QPoint(x, y));
                if (!colour)
                    continue;
                ++checked;
                const QRgb got = pixels[static_cast<size_t>((y - where.y()) * where.width() + (x - where.x()))];
                if (!near(got, *colour) && ++wrong <= 3)
                    ADD_FAILURE() << what << " at " << x << "," << y << ": " << std::hex << (got & 0xffffff)
                                  << " for " << (*colour & 0xffffff);
            }
        EXPECT_GT(checked, 20) << what;
        EXPECT_EQ(wrong, 0) << what;
    }

    // The colour of the desktop's picture at `p`: nothing near an edge of
    // the wallpaper's squares (the encoder blurs them).
    static std::optional<QRgb> paperAt(QPoint p)
    {
        const auto inner = [](int v) { return v % kSquare >= 8 && v % kSquare < kSquare - 8; };
        if (!inner(p.x()) || !inner(p.y()))
            return std::nullopt;
        return test::checkerAt(kPaperA, kPaperB, kSquare, p.x(), p.y());
    }

    test::DesktopPainter m_painter;
    test::MovingScreen m_screen;
    std::unique_ptr<QProcess> m_compositor;
};

TEST_F(CaptureExclusionRecording, TheMovieShowsTheDesktopAndOtherWindowsWhereOurWindowsStand)
{
    shell::WindowManager& wm = shell::WindowManager::shared();
    shell::WindowManager::ViewFactories views;
    views.recordingControlBar = [](const QString&) { return solid(kControlBarColour); };
    // The area overlay is clear where a compositing manager shows it.
    views.screenAreaSelector = [](const QRectF& frame, double, double) {
        auto* overlay = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
        overlay->setAttribute(Qt::WA_TranslucentBackground);
        overlay->setAttribute(Qt::WA_DeleteOnClose, false);
        platform::WindowSystem::setFrame(overlay, frame);
        return overlay;
    };
    wm.setViewFactories(views);
    // Where the bar stands; the other program's window then goes beneath it
    // (the bar shows anew, on top, for every recording).
    const QRect bar = showBar();
    ASSERT_FALSE(bar.isEmpty());
    wm.closeWindow(QStringLiteral("recordingControlBar"));
    test::pumpFor(100);
    const QRect other(bar.center().x(), bar.center().y(), 200, 120);
    ASSERT_TRUE(m_painter.window(other.x(), other.y(), other.width(), other.height(), kOther));

    const auto beneathBar = [&](const std::function<std::optional<QRgb>(QPoint)>& desktop) {
        return [&, desktop](QPoint p) -> std::optional<QRgb> {
            if (other.adjusted(-6, -6, 6, 6).contains(p) && !other.adjusted(6, 6, -6, -6).contains(p))
                return std::nullopt; // the other window's edge
            return other.contains(p) ? std::optional<QRgb>(kOther) : desktop(p);
        };
    };
    const QRect inside = bar.adjusted(4, 4, -4, -4);
    // An area of the desktop under our full-screen overlay, as an area
    // recording keeps it (the overlay's pixels are left out with it, clear
    // or not); the moving screen's window (with room for a window
    // manager's frame) lies inside.
    const QRect area(800, 200, 320, 240);
    const QRect moving = QRect(900, 300, 60, 60).adjusted(-30, -40, 30, 30);
    const auto expectArea = [&](const std::function<std::optional<QRgb>(QPoint)>& desktop, const char* what) {
        const auto screen = platform::Screens::shared().mainScreen();
        ASSERT_TRUE(screen);
        wm.showAreaSelector(*screen, 320, 240);
        ASSERT_TRUE(test::pumpUntil([&] {
            QWidget* overlay = wm.window(QStringLiteral("areaSelection"));
            return overlay && overlay->windowHandle() && overlay->windowHandle()->isExposed();
        }));
        const auto movie =
            record(bar, QRectF(area.x(), screen->frame.height() - area.y() - area.height(), area.width(), area.height()));
        ASSERT_TRUE(movie);
        expectPicture(*movie, area.adjusted(0, 0, 0, -100), area.topLeft(),
                      [&](QPoint p) { return moving.contains(p) ? std::nullopt : desktop(p); }, what);
    };
    for (const bool composited : {false, true}) {
        SCOPED_TRACE(composited ? "with xcompmgr" : "without a compositing manager");
        if (composited) {
            m_compositor = std::make_unique<QProcess>();
            m_compositor->start(QStringLiteral("xcompmgr"), {});
            ASSERT_TRUE(m_compositor->waitForStarted(10000));
            ASSERT_EQ(m_painter.command(QStringLiteral("compositor")), QLatin1String("ok"));
        }
        ASSERT_EQ(m_painter.command(QStringLiteral("forget")), QLatin1String("ok"));
        ASSERT_EQ(test::run("xsetroot -solid '#2050a0'"), 0);
        const auto coloured = record(bar);
        ASSERT_TRUE(coloured);
        // The desktop as it shows far from every window: the root's colour,
        // or the colour a compositing manager paints it in (it paints no
        // background of the root where no property names a pixmap).
        const std::vector<QRgb> far = lastPicture(*coloured, QRect(1800, 40, 8, 8));
        ASSERT_EQ(far.size(), 64u);
        const QRgb desktop = far[36];
        if (!composited) {
            EXPECT_TRUE(near(desktop, kRootColour)) << std::hex << desktop;
        }
        expectPicture(*coloured, inside, QPoint(0, 0),
                      beneathBar([desktop](QPoint) { return std::optional<QRgb>(desktop); }),
                      "the desktop's colour beneath the bar");
        expectArea([desktop](QPoint) { return std::optional<QRgb>(desktop); }, "the desktop's colour in an area recording");

        // A wallpaper program sets the root's background and names it.
        const QString paper = QStringLiteral("%1 %2 %3").arg(test::DesktopPainter::hex(kPaperA),
                                                             test::DesktopPainter::hex(kPaperB)).arg(kSquare);
        ASSERT_EQ(m_painter.command(QStringLiteral("tile ") + paper), QLatin1String("ok"));
        ASSERT_EQ(m_painter.command(QStringLiteral("wallpaper ") + paper + QStringLiteral(" _XROOTPMAP_ID")),
                  QLatin1String("ok"));
        const auto papered = record(bar);
        ASSERT_TRUE(papered);
        expectPicture(*papered, inside, QPoint(0, 0), beneathBar(&CaptureExclusionRecording::paperAt),
                      "the wallpaper beneath the bar");
        expectArea(&CaptureExclusionRecording::paperAt, "the wallpaper in an area recording");

    }
}

TEST(CaptureExclusionRigs, OwnDisplayTestsPassWithoutAndWithAWindowManager)
{
    DZ_REQUIRE_RIG(test::haveXServer(), "X server");
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    test::OwnXServer::expectPassingOnOwnDisplays(
        QStringLiteral("CaptureExclusionOwnDisplay.*:CaptureExclusionRecording.*"), 2);
}

} // namespace
