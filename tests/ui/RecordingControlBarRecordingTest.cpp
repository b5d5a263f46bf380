// The recording control bar over a real recording: the real engine, capture
// and writers on an X server and a sound server of their own, the bar's
// controls pressed with the pointer. The bar must never be in the picture: a
// pattern lies under it, and the movie shows the pattern there.
#include "base/EventPump.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "base/SettingsKeys.h"
#include "platform/WindowSystem.h"
#include "project/ProjectManager.h"
#include "record/RecordEngine.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"
#include "support/EditorServicesForTests.h"
#include "support/MediaCheck.h"
#include "support/RecordingDriver.h"
#include "support/TestEnv.h"
#include "ui/ViewFactories.h"
#include "ui/recording/RecordingControlBar.h"
#include "ui/recording/RecordingControlButton.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

#include <filesystem>

using namespace daderuz;
namespace fs = std::filesystem;
namespace ids = shell::windows;

namespace {

// Records real recordings that are driven from the control bar, with a checkerboard window lying
// underneath the bar, and checks that the movie shows the checkerboard rather than the bar. Each
// cell's colour depends only on its screen position, through cellColour, so a screen grab or a
// decoded video frame can be checked pixel by pixel without knowing how the window was placed.
// startRecording shows the pattern, then the bar, confirms on screen that the bar covers the
// pattern, then starts the engine and waits for its started notification. These fixture tests run
// only on a display of their own; ControlBarRecordingRigs starts them there. kCell is the cell
// size in pixels.
constexpr int kCell = 16;
// The two colours differ by 200 in green and 210 in blue, far beyond the 48-per-channel tolerance
// used on the decoded frame, so a wrong cell cannot pass as the other colour.
const QColor kCellA(230, 30, 230);
const QColor kCellB(240, 230, 20);

// Cells aligned to the screen's 16-pixel grid, so a cell's colour follows
// from its place on the screen.
QColor cellColour(int x, int y) { return ((x / kCell + y / kCell) % 2) ? kCellB : kCellA; }

// A borderless window that bypasses the window manager, so it appears exactly at the geometry set
// and has no frame to shift its pixels.
class Pattern : public QWidget {
public:
    Pattern() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint)
    {
        // paintEvent fills every pixel, so Qt has no need to erase the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    // Each cell is painted with the colour of its screen position (window origin plus local
    // offset). The pattern's size is a whole number of cells, 96 by 336, so no cell is cut off.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QPoint origin = geometry().topLeft();
        for (int y = 0; y < height(); y += kCell)
            for (int x = 0; x < width(); x += kCell)
                p.fillRect(x, y, kCell, kCell, cellColour(origin.x() + x, origin.y() + y));
    }
};

class ControlBarRecording : public ::testing::Test {
protected:
    void SetUp() override
    {
        // On a shared display these tests are skipped; the rigs test runs them again on servers of
        // their own.
        if (!test::OwnXServer::runningOnOwnDisplay())
            GTEST_SKIP() << "runs on servers of its own (ControlBarRecordingRigs)";
        base::registerLaunchDefaults();
        shell::WindowManager::shared().setViewFactories(ui::viewFactories(test::applicationEditorServices()));
        // ASSERT in SetUp ends the test when the server cannot start.
        ASSERT_TRUE(m_screen.start({QStringLiteral("--no-audio")}));
        // m_started counts every recording-started notification on the main thread;
        // waitUntilRecordingStarted reads this counter.
        m_token = base::NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(base::notifications::kRecordingStarted), base::NotificationCenter::Delivery::MainThread,
            [this](const base::Notification&) { ++m_started; });
    }

    void TearDown() override
    {
        auto& engine = record::RecordEngine::shared();
        // A recording left running by a failed test is cancelled, with up to 60 s to finish,
        // before the windows are closed.
        if (engine.isRecording()) {
            bool done = false;
            engine.cancelRecordingAsync([&](const base::VoidResult&) { done = true; });
            test::pumpUntil([&] { return done; }, 60000);
        }
        auto& wm = shell::WindowManager::shared();
        for (const QString& id : wm.identifiers())
            wm.closeWindow(id);
        // A predicate that is always false turns pumpUntil into a fixed 50 ms wait that still
        // processes events, so the closes are carried out.
        test::pumpUntil([] { return false; }, 50);
    }

    // The pattern under the bar's place, then the bar over it, then the
    // recording of the bar's display; the bar once the movie has begun.
    ui::RecordingControlBar* startRecording()
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // The top of the pattern is snapped to the grid one cell above the middle 300-pixel band.
        // For a screen height of 768: (768-300)/2 = 234, 234/16*16 = 224, minus 16 gives 208, so
        // the pattern covers rows 208 to 543, more than the bar's band from 234 to 533.
        m_pattern.setGeometry(0, (screen.height() - 300) / 2 / kCell * kCell - kCell, 6 * kCell, 21 * kCell);
        m_pattern.show();
        EXPECT_TRUE(
            test::pumpUntil([&] { return m_pattern.windowHandle() && m_pattern.windowHandle()->isExposed(); }));

        QWidget* window = shell::WindowManager::shared().showRecordingControlBar(QStringLiteral("00:00:00"));
        EXPECT_NE(window, nullptr);
        // Callers ASSERT that the result is not null.
        if (!window)
            return nullptr;
        EXPECT_TRUE(test::pumpUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        test::pumpUntil([] { return false; }, 300); // painted
        // On the screen the bar covers the pattern.
        const QImage shown = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        if (const QString dir = qEnvironmentVariable("DADERUZ_SCREENSHOT_DIR"); !dir.isEmpty())
            shown.save(dir + QStringLiteral("/recording-under-the-bar.png"));
        const QRect bar = window->geometry();
        // A pixel 4 rows above the bar's bottom, in the middle, must be black (alpha masked off),
        // not a pattern colour, which shows that the bar is above the pattern.
        EXPECT_EQ(shown.pixelColor(bar.center().x(), bar.bottom() - 4).rgb() & 0xffffff, 0u) << "the bar is on top";
        // x 70 lies inside the 96-pixel-wide pattern but beyond the bar's 50-pixel width, so the
        // pattern itself must be showing there.
        EXPECT_EQ(shown.pixelColor(70, screen.height() / 2), cellColour(70, screen.height() / 2)) << "the pattern";

        record::RecordingConfig config;
        config.recordSystemAudio = false;
        std::optional<base::VoidResult> started;
        record::RecordEngine::shared().startRecordingAsync(config, [&](const base::VoidResult& r) { started = r; });
        EXPECT_TRUE(test::pumpUntil([&] { return started.has_value(); }, 60000));
        // started holds the engine's result; it must both have arrived and be a success.
        EXPECT_TRUE(started && *started);
        EXPECT_TRUE(test::waitUntilRecordingStarted(m_screen, m_started));
        return window->findChild<ui::RecordingControlBar*>();
    }

    // A real click on the middle of a control.
    static void click(QWidget* control)
    {
        // A point centred horizontally and a third of the way down, in global coordinates, because
        // xdotool moves the pointer in screen coordinates.
        const QPoint at = control->mapToGlobal(QPoint(control->width() / 2, control->height() / 3));
        const std::string command =
            "xdotool mousemove " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1";
        // test::run returns the command's exit status; xdotool exits with 0 when it succeeded.
        EXPECT_EQ(test::run(command), 0);
    }

    test::MovingScreen m_screen;
    Pattern m_pattern;
    int m_started = 0;
    base::NotificationCenter::Token m_token;
};

} // namespace

TEST_F(ControlBarRecording, StopFromTheBarFinishesTheProjectOpensTheEditorAndLeavesTheBarOutOfThePicture)
{
    auto* bar = startRecording();
    ASSERT_NE(bar, nullptr);
    const auto folder = record::RecordEngine::shared().currentProjectDirectory();
    ASSERT_TRUE(folder);
    // The bar's geometry is taken before stopping, because the bar window closes when the
    // recording ends.
    const QRect barRect(bar->window()->geometry());
    // About one second of recording, so that frames exist at the 0.3 s point read below.
    test::pumpUntil([] { return false; }, 1000);

    click(bar->stopButton());
    auto& wm = shell::WindowManager::shared();
    // The editor window's identifier is the project's display name.
    const auto name = project::ProjectManager::shared().projectDisplayName(*folder);
    ASSERT_TRUE(name);
    ASSERT_TRUE(test::pumpUntil([&] { return wm.window(QString::fromStdString(*name)) != nullptr; }, 60000))
        << "the editor opens";
    EXPECT_FALSE(record::RecordEngine::shared().isRecording());
    EXPECT_FALSE(wm.window(QString::fromLatin1(ids::kRecordingControlBar)));

    // Where the bar stood, the movie shows the pattern.
    const fs::path movie = *folder / "recorded_output.mp4";
    const auto video = test::probe(movie)["streams"][0];
    const int width = video["width"], height = video["height"];
    // The movie must be exactly the size of the screen, so a screen position is also a frame
    // position.
    ASSERT_EQ(QSize(width, height), QGuiApplication::primaryScreen()->geometry().size());
    const fs::path raw = *folder / "frame.rgb";
    // One frame at 0.3 s is decoded into raw rgb24: three bytes per pixel, row after row.
    ASSERT_EQ(test::run("ffmpeg -v error -y -ss 0.3 -i " + test::quoted(movie) +
                        " -frames:v 1 -f rawvideo -pix_fmt rgb24 " + test::quoted(raw)),
              0);
    const std::string frame = test::fileBytes(raw);
    // For example, 1024x768 gives 1024*768*3 = 2,359,296 bytes.
    ASSERT_EQ(frame.size(), static_cast<size_t>(width) * height * 3);
    int cells = 0, wrong = 0;
    // Only whole grid cells inside the bar's rectangle are sampled. With the bar at y 234 and
    // height 300 (bottom 533) and x 0 to 49: rows run from 240 to 512, which is 18 rows, and
    // columns are 0, 16 and 32, which is 3 columns, giving 54 cells.
    for (int y = barRect.top() / kCell * kCell + kCell; y + kCell <= barRect.bottom(); y += kCell)
        for (int x = 0; x + kCell <= barRect.right(); x += kCell) {
            // Sampling at each cell's centre keeps away from the edges, where lossy compression
            // mixes neighbouring colours.
            const int cx = x + kCell / 2, cy = y + kCell / 2;
            // Byte offset of pixel (cx, cy) in the packed rgb24 frame.
            const auto* px =
                reinterpret_cast<const uint8_t*>(frame.data()) + (static_cast<size_t>(cy) * width + cx) * 3;
            const QColor want = cellColour(cx, cy);
            ++cells;
            if (std::abs(px[0] - want.red()) > 48 || std::abs(px[1] - want.green()) > 48 ||
                std::abs(px[2] - want.blue()) > 48)
                ++wrong;
        }
    // This guards against the loop sampling too few cells for the check to mean anything.
    EXPECT_GE(cells, 30);
    EXPECT_EQ(wrong, 0) << "of " << cells << " cells under the bar";
}

TEST_F(ControlBarRecording, DeleteFromTheBarRemovesTheRecordingAndBringsTheMainWindowBack)
{
    auto* bar = startRecording();
    ASSERT_NE(bar, nullptr);
    const auto folder = record::RecordEngine::shared().currentProjectDirectory();
    ASSERT_TRUE(folder);
    // The folder must exist before the delete, so that its absence afterwards proves it was
    // removed.
    ASSERT_TRUE(fs::exists(*folder));
    test::pumpUntil([] { return false; }, 500);

    click(bar->deleteButton()); // no question asked
    auto& wm = shell::WindowManager::shared();
    // Both conditions are waited for together, with up to 60 s.
    ASSERT_TRUE(test::pumpUntil(
        [&] { return wm.window(QString::fromLatin1(ids::kMain)) != nullptr && !fs::exists(*folder); }, 60000));
    EXPECT_FALSE(record::RecordEngine::shared().isRecording());
    EXPECT_FALSE(wm.window(QString::fromLatin1(ids::kRecordingControlBar)));
    // Only the main window is registered, so no editor was opened for the deleted recording.
    EXPECT_EQ(wm.identifiers(), QStringList{QString::fromLatin1(ids::kMain)}) << "no editor";
}

TEST_F(ControlBarRecording, TheBarMovesWhenDraggedByItsBackground)
{
    QWidget* window = shell::WindowManager::shared().showRecordingControlBar(QStringLiteral("00:00:00"));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::pumpUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    test::pumpUntil([] { return false; }, 200);
    const QRect before = window->geometry();
    // Below the controls: the bar's own background.
    const QPoint from = window->mapToGlobal(QPoint(window->width() / 2, window->height() - 8));
    const auto at = [](int x, int y) { return " mousemove " + std::to_string(x) + " " + std::to_string(y); };
    // The button is pressed, the pointer moves in two steps of 100,20 and then lifts at 200,40,
    // with pauses so each move arrives as a separate event.
    const std::string drag = "xdotool" + at(from.x(), from.y()) + " mousedown 1 sleep 0.1" +
                             at(from.x() + 100, from.y() + 20) + " sleep 0.1" + at(from.x() + 200, from.y() + 40) +
                             " sleep 0.1 mouseup 1";
    ASSERT_EQ(test::run(drag), 0);
    // The window must follow the pointer's total offset exactly.
    EXPECT_TRUE(test::pumpUntil([&] { return window->geometry().topLeft() == before.topLeft() + QPoint(200, 40); }))
        << window->geometry().x() << "," << window->geometry().y();
}

TEST(ControlBarRecordingRigs, RecordingsDrivenFromTheBarPassOnServersOfTheirOwn)
{
    // Skipped on an own display, so the rigs test does not start itself again there.
    if (test::OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    // Runs every ControlBarRecording test on servers of its own and expects them all to pass.
    test::expectPassingOnOwnServers(QStringLiteral("ControlBarRecording.*"));
}
