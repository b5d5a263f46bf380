// The recording control bar on a real X server: where the registry places it,
// what its time block shows, and how its controls drive the engine (a double
// here; RecordingControlBarRecordingTest drives the real one).
#include "base/EventPump.h"
#include "base/Log.h"
#include "base/ProjectLogger.h"
#include "platform/WindowSystem.h"
#include "project/LanguageManager.h"
#include "record/RecordingPauseState.h"
#include "record/RecordingStateManager.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"
#include "support/EditorServicesForTests.h"
#include "support/TestEnv.h"
#include "ui/ViewFactories.h"
#include "ui/common/SymbolImage.h"
#include "ui/recording/FormatTimeView.h"
#include "ui/recording/LoadingIndicator.h"
#include "ui/recording/RecordingControlBar.h"
#include "ui/recording/RecordingControlButton.h"
#include "ui/recording/TimeDigitView.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace daderuz;
using test::pumpUntil;
namespace ids = shell::windows;
namespace fs = std::filesystem;

namespace {

// Tests the recording control bar on a real X server, with doubles in place of the engine: the
// RecordingControls callbacks count calls and keep the stop and cancel completions, so each test
// decides when, and with what result, an operation finishes. Elapsed time comes from a
// RecordingStateManager over a manual clock, which moves only when the test advances it, and the
// pause state is a private RecordingPauseState. One test instead opens the bar through the window
// registry, which uses the shared pause state. shownTime reads the time block as the user sees it,
// and errorLines scans the application logs for ERROR lines. kNsPerSecond converts seconds into
// the clock's nanoseconds.
constexpr int64_t kNsPerSecond = 1'000'000'000;

// The rows of the time block, or its one line.
QStringList shownTime(const ui::RecordingControlBar& bar)
{
    // The time block shows either rows or one whole text, and shownTime returns whichever is
    // showing.
    const ui::FormatTimeView* view = bar.timeView();
    if (!view->showsRows())
        return {view->wholeText()};
    QStringList rows;
    for (const ui::TimeDigitView* row : view->rows())
        rows << row->value() + row->label();
    return rows;
}

// When DADERUZ_SCREENSHOT_DIR is set, the bar saved there, to be looked at.
void shoot(ui::RecordingControlBar& bar, const QString& name)
{
    // Events are drained first, so the grab shows the layout after the latest change.
    test::drainEvents(); // laid out anew
    if (const QString dir = qEnvironmentVariable("DADERUZ_SCREENSHOT_DIR"); !dir.isEmpty())
        bar.grab().save(dir + QStringLiteral("/recordingControlBar-") + name + QStringLiteral(".png"));
}

// Every ERROR line of the application log holding `text`.
QStringList errorLines(const QString& text)
{
    // Flushed first, so the lines just logged are in the files before they are read.
    base::log::flush();
    QStringList found;
    const QDir dir(QString::fromStdString(base::ProjectLogger::applicationLogsDirectory().string()));
    for (const QString& name : dir.entryList({QStringLiteral("*.log")}, QDir::Files)) {
        QFile f(dir.filePath(name));
        // Files that cannot be opened are skipped, not reported as errors.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // A line counts when it contains both the "[ERROR] " marker and the text.
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("[ERROR] ")) && line.contains(text))
                found << line;
    }
    return found;
}

class RecordingControlBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DZ_REQUIRE_RIG(test::haveXServer() && QGuiApplication::platformName() == QLatin1String("xcb"), "X server");
        project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
        // The completion is kept, not called, so the stop stays in progress until the test
        // finishes it.
        m_controls.stopRecording = [this](ui::RecordingControls::Completion done) {
            ++m_stops;
            m_pendingStop = std::move(done);
        };
        m_controls.cancelRecording = [this](ui::RecordingControls::Completion done) {
            ++m_cancels;
            m_pendingCancel = std::move(done);
        };
        // As the engine does: the new state arrives on a later turn.
        m_controls.togglePause = [this] {
            // Counts presses. The pause test shows the bar picking up this setPaused change only
            // after events are pumped, while setIsPaused shows at once.
            ++m_toggles;
            m_pauseState.setPaused(!m_pauseState.isPaused());
        };
        // The bar's time comes from m_states, so it changes only with setStartTimeNs or the manual
        // clock.
        m_controls.formattedElapsedTime = [this] { return m_states.formattedElapsedTime(); };
    }

    void TearDown() override
    {
        // Deletes any window the registry still holds, then pumps briefly so that deferred
        // deletions are carried out.
        for (const QString& id : m_wm.identifiers())
            delete m_wm.window(id);
        pumpUntil([] { return false; }, 20);
    }

    // A bar of its own, shown, on the doubles.
    std::unique_ptr<ui::RecordingControlBar> showBar(const QString& time)
    {
        // The bar is given the doubles and the fixture's own pause state, not the shared one.
        auto bar = std::make_unique<ui::RecordingControlBar>(time, m_controls, m_pauseState);
        bar->show();
        EXPECT_TRUE(pumpUntil([&] { return bar->windowHandle() && bar->windowHandle()->isExposed(); }));
        return bar;
    }

    shell::WindowManager m_wm;
    // The manual clock starts at 100 s and moves only when advance is called.
    base::ManualClock m_clock{100 * kNsPerSecond};
    record::RecordingPauseState m_pauseState;
    // Members are initialised in declaration order, so m_clock and m_pauseState already exist when
    // m_states is built from them.
    record::RecordingStateManager m_states{m_clock, m_pauseState};
    ui::RecordingControls m_controls;
    int m_stops = 0, m_cancels = 0, m_toggles = 0;
    // Held until a test calls them, and cleared by the test once used.
    ui::RecordingControls::Completion m_pendingStop, m_pendingCancel;
};

} // namespace

TEST_F(RecordingControlBarTest, OpensAtTheLeftEdgeOfTheAvailableAreaShowingZeroRows)
{
    m_wm.setViewFactories(ui::viewFactories(test::applicationEditorServices()));
    QWidget* window = m_wm.showRecordingControlBar(QStringLiteral("00:00:00"));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
    // The expected frame is the main screen's visible area, not the whole screen.
    const QRectF vf = platform::Screens::shared().mainScreen()->visibleFrame;
    EXPECT_TRUE(pumpUntil([&] {
        // Left edge, 50 by 300, centred vertically. For example, a visible frame at y 0 with
        // height 768 gives y = (768-300)/2 = 234.
        return platform::WindowSystem::frame(window) == QRectF(vf.x(), vf.y() + (vf.height() - 300) / 2, 50, 300);
    }));
    EXPECT_TRUE(pumpUntil([&] { return window->isActiveWindow(); })) << "made the key window";
    auto* bar = window->findChild<ui::RecordingControlBar*>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->size(), QSize(50, 300));
    EXPECT_EQ(shownTime(*bar), (QStringList{"00H", "00M", "00S"}));
    EXPECT_EQ(bar->stopButton()->caption(), "Stop");
    EXPECT_EQ(bar->pauseButton()->caption(), "Pause");
    EXPECT_EQ(bar->deleteButton()->caption(), "Del");
    // A one-second tick.
    EXPECT_TRUE(bar->timer().isActive());
    EXPECT_EQ(bar->timer().interval(), 1000);

    // Everything fits in the strip, in order from the top, within the 10-point
    // side insets; the paused caption "Continue" is wider than the room
    // between them and stays whole, centred over them.
    record::RecordingPauseState::shared().setPaused(true); // the registry's bar shows the shared state
    ASSERT_TRUE(pumpUntil([&] { return bar->pauseButton()->caption() == "Continue"; }));
    test::drainEvents();
    // The items are listed in their order from the top, so each one must start no higher than the
    // bottom of the one before.
    const QWidget* items[] = {bar->stopButton(), bar->pauseButton(), bar->timeView(), bar->deleteButton()};
    int bottom = 0;
    for (const QWidget* item : items) {
        const QRect r(item->mapTo(bar, QPoint(0, 0)), item->size());
        EXPECT_GE(r.top(), bottom);
        EXPECT_TRUE(bar->rect().contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
        // 30 is the bar's 50-pixel width less the two 10-pixel insets. Items that fit in it must
        // stay within the insets; wider items must keep exactly their size hint, so a caption is
        // never clipped.
        if (item->sizeHint().width() <= 30)
            EXPECT_TRUE(bar->rect().adjusted(10, 0, -10, 0).contains(r)) << r.x() << " " << r.width();
        else
            EXPECT_EQ(r.width(), item->sizeHint().width()) << "whole";
        // Centred on x 25, half of the bar's width, to within one pixel.
        EXPECT_LE(std::abs(r.center().x() - 25), 1) << r.x() << " " << r.width();
        bottom = r.bottom();
    }
    // This proves that the wider branch above really ran for the "Continue" caption.
    EXPECT_GT(bar->pauseButton()->sizeHint().width(), 30) << "the case of a caption wider than the room";
    // The shared pause state outlives the test, so it is set back to not paused.
    record::RecordingPauseState::shared().setPaused(false);
    ASSERT_TRUE(pumpUntil([&] { return bar->pauseButton()->caption() == "Pause"; }));

    pumpUntil([] { return false; }, 200);
    // Bar coordinates are used as image coordinates, since the bar and the window are both 50 by
    // 300.
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
    if (const QString dir = qEnvironmentVariable("DADERUZ_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(dir + QStringLiteral("/recordingControlBar.png"));
    // Black strip; the stop symbol red at the centre of its icon.
    EXPECT_EQ(shot.pixelColor(25, 295).rgb() & 0xffffff, 0u);
    // A point in the stop button's horizontal middle, near its top, in bar coordinates.
    const QPoint stopIcon = bar->stopButton()->mapTo(bar, QPoint(bar->stopButton()->width() / 2, 5 + 4));
    const QColor red = shot.pixelColor(stopIcon);
    EXPECT_GT(red.red(), 200) << stopIcon.x() << "," << stopIcon.y();
    EXPECT_LT(red.green(), 100);
}

TEST_F(RecordingControlBarTest, TheTimeBlockShowsThreeRowsOrTheWholeText)
{
    const struct {
        const char* initial;
        // No value: the bar is never pumped, so its timer cannot fire and the initial text stays.
        std::optional<int64_t> runningSec; // then waits for a tick; none: the initial text stays
        bool startInFuture;
        QStringList shown;
    } cases[] = {
        {"00:00:00", std::nullopt, false, {"00H", "00M", "00S"}},
        {"00:00:00", 3723, false, {"01H", "02M", "03S"}},
        {"00:00:00", 100 * 3600, false, {"100H", "00M", "00S"}},
        {"00:00:00", 0, true, {"Unknown"}},
        {"05:07", std::nullopt, false, {"05:07"}},
        {"1:2:3:4", std::nullopt, false, {"1H", "2M", "3S"}},
        {"::", std::nullopt, false, {"::"}},
    };
    for (const auto& c : cases) {
        // "Unknown" comes from a start time one second in the future; the other cases start the
        // given number of seconds before now, for example 3723 s = 1 h 2 min 3 s, which shows as
        // 01H 02M 03S.
        m_states.setStartTimeNs(c.startInFuture ? m_clock.nowNs() + kNsPerSecond
                                                : m_clock.nowNs() - c.runningSec.value_or(0) * kNsPerSecond);
        auto bar = showBar(QString::fromLatin1(c.initial));
        if (c.runningSec) {
            // Waits for a tick, at most 3 s, to replace the initial text.
            EXPECT_TRUE(pumpUntil([&] { return bar->recordingTime() != QLatin1String(c.initial); }, 3000)) << c.initial;
        }
        // The last three cases show that a text with two parts, like "05:07", or with empty parts,
        // like "::", is shown whole, while "1:2:3:4" shows rows from its first three parts.
        EXPECT_EQ(shownTime(*bar), c.shown) << c.initial << " " << c.runningSec.value_or(-1);
    }
}

TEST_F(RecordingControlBarTest, ThePauseControlTogglesOnceAndFollowsThePauseStateWhoeverChangesIt)
{
    // Started 65 s ago, so the first tick writes "00:01:05".
    m_states.setStartTimeNs(m_clock.nowNs() - 65 * kNsPerSecond);
    auto bar = showBar(QStringLiteral("00:00:00"));
    ASSERT_TRUE(pumpUntil([&] { return bar->recordingTime() == QLatin1String("00:01:05"); }, 3000));
    ui::RecordingControlButton* pause = bar->pauseButton();
    EXPECT_EQ(pause->symbol(), ui::symbols::kPauseCircleFill);

    pause->click();
    // The click calls togglePause exactly once, straight away, with no spinner, and the button
    // stays enabled.
    EXPECT_EQ(m_toggles, 1);
    EXPECT_FALSE(bar->isPauseLoading());
    EXPECT_TRUE(pause->isEnabled());
    // Not yet: the state changes on a later turn.
    EXPECT_EQ(pause->symbol(), ui::symbols::kPauseCircleFill);
    EXPECT_EQ(pause->caption(), "Pause");
    // The symbol and caption change only once the new state arrives.
    ASSERT_TRUE(pumpUntil([&] { return m_pauseState.isPaused(); }));
    EXPECT_EQ(pause->symbol(), ui::symbols::kPlayCircleFill);
    EXPECT_EQ(pause->caption(), "Continue");
    shoot(*bar, QStringLiteral("paused"));

    // The shortcut changes the state without the bar.
    m_pauseState.setIsPaused(false);
    EXPECT_EQ(pause->symbol(), ui::symbols::kPauseCircleFill);
    EXPECT_EQ(pause->caption(), "Pause");
    m_pauseState.setIsPaused(true);
    EXPECT_EQ(pause->symbol(), ui::symbols::kPlayCircleFill);
    // A change that does not come from the bar must not make the bar call togglePause.
    EXPECT_EQ(m_toggles, 1);
    EXPECT_FALSE(bar->isPauseLoading() || bar->isStopLoading() || bar->isCancelLoading());

    // While paused the rows stand still.
    m_clock.advance(5);
    pumpUntil([] { return false; }, 1200);
    EXPECT_EQ(bar->recordingTime(), QStringLiteral("00:01:05"));
    EXPECT_EQ(shownTime(*bar), (QStringList{"00H", "01M", "05S"}));
}

TEST_F(RecordingControlBarTest, AFailingStopOrDeleteKeepsItsSpinnerLogsOnceAndLeavesTheOtherControls)
{
    const struct {
        const char* name;
        const char* logged;
    } cases[] = {{"stop", "Failed to stop recording: "}, {"delete", "Failed to cancel recording: "}};
    for (const auto& c : cases) {
        // Each case's reason contains its own name, so the failure logged in the first case does
        // not match the second case's search.
        const QString reason = QStringLiteral("capture did not stop %1").arg(QString::fromLatin1(c.name));
        const QString logged = QString::fromLatin1(c.logged) + reason;
        auto bar = showBar(QStringLiteral("00:00:00"));
        ui::RecordingControlButton* pressed =
            c.name == std::string_view("stop") ? bar->stopButton() : bar->deleteButton();
        pressed->click();
        EXPECT_EQ(m_stops + m_cancels, 1) << c.name;
        // In progress: only the pressed control is disabled, with a spinner.
        EXPECT_FALSE(pressed->isEnabled()) << c.name;
        // The spinner appears only after events are pumped, so it is waited for.
        ASSERT_TRUE(pumpUntil([&] { return pressed->loadingIndicator()->isVisible(); })) << c.name;
        EXPECT_TRUE(pressed->loadingIndicator()->isAnimating()) << c.name;
        for (ui::RecordingControlButton* other : {bar->stopButton(), bar->pauseButton(), bar->deleteButton()})
            if (other != pressed) {
                EXPECT_TRUE(other->isEnabled()) << c.name;
            }
        // A second press cannot start a second operation.
        pressed->click();
        // The second press on the disabled control must not call stop or cancel again.
        EXPECT_EQ(m_stops + m_cancels, 1) << c.name;

        // A reference, so setting done to null below clears the fixture's own member.
        auto& done = pressed == bar->stopButton() ? m_pendingStop : m_pendingCancel;
        ASSERT_TRUE(done);
        // The kept completion is called with a failure, as the engine would report it.
        done(base::fail("RecordEngine", 7, reason.toStdString()));
        done = nullptr;
        pumpUntil([] { return false; }, 100);
        // Even after the failure the pressed control stays disabled with its spinner showing, and
        // pause stays usable.
        EXPECT_FALSE(pressed->isEnabled()) << c.name;
        EXPECT_TRUE(pressed->loadingIndicator()->isVisible()) << c.name;
        EXPECT_TRUE(pressed == bar->stopButton() ? bar->isStopLoading() : bar->isCancelLoading());
        EXPECT_TRUE(bar->pauseButton()->isEnabled());
        shoot(*bar, QString::fromLatin1(c.name) + QStringLiteral("-failed"));
        const QStringList lines = errorLines(logged);
        // Exactly one matching ERROR line, so the failure was logged only once.
        ASSERT_EQ(lines.size(), 1) << c.name;
        EXPECT_TRUE(lines.front().endsWith(logged)) << lines.front().toStdString();
        // Reset so the next case again expects a single call.
        m_stops = m_cancels = 0;
    }
}

TEST_F(RecordingControlBarTest, ALanguageChangeRewritesEveryCaptionAtOnce)
{
    auto bar = showBar(QStringLiteral("00:01:05"));
    project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::chinese);
    // A short pump, so the bar's captions and rows are rewritten before they are checked.
    pumpUntil([] { return false; }, 50);
    EXPECT_EQ(bar->deleteButton()->caption(), QStringLiteral("删除"));
    EXPECT_EQ(bar->stopButton()->caption(), QStringLiteral("停止"));
    EXPECT_EQ(bar->pauseButton()->caption(), QStringLiteral("暂停"));
    EXPECT_EQ(shownTime(*bar), (QStringList{QStringLiteral("00时"), QStringLiteral("01分"), QStringLiteral("05秒")}));
    // Restored for the tests that run later, since LanguageManager is shared.
    project::LanguageManager::shared().setSelectedLanguage(project::AppLanguage::english);
    pumpUntil([] { return false; }, 50);
    EXPECT_EQ(bar->deleteButton()->caption(), "Del");
}

TEST(SymbolImages, EveryNamedSymbolIsDrawnInItsColour)
{
    namespace s = ui::symbols;
    for (const char* name : {s::kStopCircleFill, s::kPauseCircleFill, s::kPlayCircleFill, s::kTrashFill,
                             s::kCheckmarkCircleFill, s::kXmarkCircleFill, s::kMouseFill, s::kDisplay,
                             s::kArrowClockwiseCircleFill}) {
        ASSERT_TRUE(ui::hasSymbol(QString::fromLatin1(name))) << name;
        // Size 32 at a device pixel ratio of 2.0 gives the 64 by 64 image checked below.
        const QImage image = ui::symbolImage(QString::fromLatin1(name), 32, QColor(255, 0, 0), 2.0).toImage();
        ASSERT_EQ(image.size(), QSize(64, 64)) << name;
        int covered = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Only fully opaque pixels are counted, so semi-transparent anti-aliased edges are
                // left out of the colour check.
                if (c.alpha() == 255) {
                    ++covered;
                    EXPECT_EQ(c.rgb() & 0xffffff, 0xff0000u) << name;
                }
            }
        // Coverage must be above 64*64/8 = 512 pixels and below all 4096, so a symbol that is
        // nearly empty, or that fills its whole square, fails.
        EXPECT_GT(covered, 64 * 64 / 8) << name;
        EXPECT_LT(covered, 64 * 64) << name << ": something is cut out or left around";
    }
    EXPECT_FALSE(ui::hasSymbol(QStringLiteral("no.such.symbol")));
    // An unknown name gives a null image rather than a placeholder.
    EXPECT_TRUE(ui::symbolImage(QStringLiteral("no.such.symbol"), 16, Qt::white).isNull());
}
