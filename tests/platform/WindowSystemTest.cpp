/*
 * Tests WindowSystem's per-window controls under Qt, most of them on X11: stacking levels, the
 * all-workspaces state, rounded-corner masks, a transparent title bar with its own buttons, mouse
 * pass-through, the keyboard hand-off when a window hides, and dragging a window by its
 * background. The helpers create and place windows, pump events until the native window is
 * exposed, and read the X server's view through xprop and an xcb input-focus query on Qt's own
 * connection. Tests that need an undisturbed display skip unless they run on an X server of their
 * own. The WindowSystemRigs test starts such servers, with and without a window manager, and
 * expects the WindowSystemOwnDisplay and WindowSystem suites to pass there.
 */
#include "platform/Screens.h"
#include "platform/WindowSystem.h"

#include "base/EventPump.h"
#include "support/OwnXServer.h"
#include "support/TestEnv.h"

#include <fmt/format.h>

#include <xcb/xcb.h>

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using daderuz::platform::TitleButton;
using daderuz::platform::WindowSystem;
using daderuz::test::OwnXServer;
using daderuz::test::pumpUntil;

namespace {

// The X11 checks need Qt's xcb platform plugin; on any other platform they have no X window ids or
// properties to read.
bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// A top-level window that counts the presses it receives.
class ClickTarget : public QWidget {
public:
    // Counts presses from any mouse button, so the click tests can tell which of two overlapping
    // windows the pointer reached.
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Only creates and places a parentless widget; it does not show it. Callers call show()
// themselves, after any WindowSystem setting that must already be in place when the window is
// mapped.
std::unique_ptr<QWidget> shownWindow(QRect geometry, Qt::WindowFlags flags = Qt::Window)
{
    auto w = std::make_unique<QWidget>(nullptr, flags);
    w->setGeometry(geometry);
    return w;
}

// Returns false when pumpUntil runs out of time. The native handle is checked first, because it
// does not exist until the widget is shown.
bool exposed(QWidget* w)
{
    return pumpUntil([w] { return w->windowHandle() && w->windowHandle()->isExposed(); });
}

// What the X server holds for a window, read by another client.
std::string xprop(QWidget* w, const char* property)
{
    std::string out;
    // Errors go into the output too (2>&1), so callers search the text for substrings and print it
    // whole when a check fails.
    daderuz::test::run(fmt::format("xprop -id {} {} 2>&1", w->winId(), property), &out);
    return out;
}

// The window the X server gives the keyboard to, asked on Qt's connection.
uint32_t inputFocus()
{
    // nativeInterface gives null when Qt is not on xcb. The function then returns 0, which matches
    // no window id.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* conn = x11 ? x11->connection() : nullptr;
    if (!conn)
        return 0;
    // xcb replies are malloc'ed, so free releases them. A null reply, as on a protocol error, also
    // yields 0.
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&free)> reply(
        xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr), &free);
    return reply ? reply->focus : 0;
}

bool hasTheKeyboard(QWidget* w)
{
    // Both Qt's active window and the X server's input focus must name this window, since one of
    // them can change before the other.
    return QApplication::activeWindow() == w && inputFocus() == static_cast<uint32_t>(w->winId());
}

std::string keyboardHolder()
{
    QWidget* active = QApplication::activeWindow();
    // For failure messages only. The object names the tests set (main, editor) identify Qt's
    // active window, and the X focus is printed in hex to compare with winId.
    return fmt::format("active {}, X focus {:#x}", active ? active->objectName().toStdString() : "none", inputFocus());
}

} // namespace

// The level and the all-workspaces setting are applied before show(), and the state is read back
// from the server both after the first map and after a hide/show cycle.
TEST(WindowSystem, AllWorkspacesIsSetBeforeTheMapAndAgainAfterEveryShow)
{
    DZ_REQUIRE_RIG(daderuz::test::haveXServer() && onX11(), "X server");
    WindowSystem& ws = WindowSystem::shared();
    auto w = shownWindow(QRect(100, 100, 200, 150));
    ws.setLevel(w.get(), daderuz::platform::kScreenSaverWindowLevel);
    ws.setShownOnAllWorkspaces(w.get(), true);
    w->show();
    ASSERT_TRUE(exposed(w.get()));
    EXPECT_TRUE(ws.isShownOnAllWorkspaces(w.get()));
    // Qt's own state (stays on top) and ours live side by side; a window
    // manager keeps the desktop "all" and drops a sticky state it does not
    // support (openbox).
    const std::string state = xprop(w.get(), "_NET_WM_STATE");
    if (!ws.windowManagerRunning()) {
        EXPECT_NE(state.find("_NET_WM_STATE_STICKY"), std::string::npos) << state;
    }
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    // 4294967295 is 0xFFFFFFFF, the EWMH _NET_WM_DESKTOP value that puts a window on every
    // desktop.
    EXPECT_NE(xprop(w.get(), "_NET_WM_DESKTOP").find("4294967295"), std::string::npos);

    w->hide();
    ASSERT_TRUE(pumpUntil([&] { return !w->windowHandle()->isExposed(); }));
    w->show();
    ASSERT_TRUE(exposed(w.get()));
    // Polled, because after a new map the state comes back only once the server, or a window
    // manager, has handled it.
    EXPECT_TRUE(pumpUntil([&] { return ws.isShownOnAllWorkspaces(w.get()); }));

    ws.setShownOnAllWorkspaces(w.get(), false);
    EXPECT_TRUE(pumpUntil([&] { return !ws.isShownOnAllWorkspaces(w.get()); }));
}

TEST(WindowSystem, AWindowOfAHigherLevelStaysAboveOursOfALowerLevel)
{
    DZ_REQUIRE_RIG(daderuz::test::haveXServer() && onX11(), "X server");
    WindowSystem& ws = WindowSystem::shared();
    auto high = shownWindow(QRect(200, 200, 300, 300));
    auto bar = shownWindow(QRect(250, 250, 300, 300));
    auto normal = shownWindow(QRect(300, 300, 300, 300));
    ws.setLevel(high.get(), daderuz::platform::kScreenSaverWindowLevel);
    ws.setLevel(bar.get(), daderuz::platform::kStatusWindowLevel + 3);
    ws.setLevel(normal.get(), daderuz::platform::kNormalWindowLevel);
    high->show();
    ASSERT_TRUE(exposed(high.get()));
    bar->show();
    normal->show(); // mapped last, so on top until restacked
    ASSERT_TRUE(exposed(normal.get()) && exposed(bar.get()));
    // Restacking follows the maps asynchronously, so this polls. On failure, both comparisons are
    // printed to show which pair is out of order.
    EXPECT_TRUE(pumpUntil([&] {
        return ws.isAbove(high.get(), bar.get()) && ws.isAbove(bar.get(), normal.get());
    })) << "high above bar: " << ws.isAbove(high.get(), bar.get())
        << ", bar above normal: " << ws.isAbove(bar.get(), normal.get());

    // Raising the normal window does not put it above ours of higher levels
    // once any of them is shown again.
    normal->raise();
    // Hiding and showing bar maps it again, which gives WindowSystem the chance to restack its
    // levels above the raised normal window.
    bar->hide();
    bar->show();
    EXPECT_TRUE(pumpUntil([&] { return ws.isAbove(bar.get(), normal.get()) && ws.isAbove(high.get(), bar.get()); }));
}

// Radius 13 on a 200 by 100 window. The corner pixels (0, 0) and (199, 99) fall outside the mask,
// while (13, 0) on the top edge, just past the arc, falls inside. After the resize to 400 by 300,
// the mask follows the new size: (399, 299) is cut away and (350, 250) is kept. Radius 0 clears
// the mask.
TEST(WindowSystem, RoundedCornersClipTheWindowAndFollowItsSize)
{
    auto w = shownWindow(QRect(100, 100, 200, 100));
    WindowSystem::shared().setCornerRadius(w.get(), 13);
    w->show();
    ASSERT_TRUE(pumpUntil([&] { return w->isVisible(); }));
    EXPECT_FALSE(w->mask().contains(QPoint(0, 0)));
    EXPECT_FALSE(w->mask().contains(QPoint(199, 99)));
    EXPECT_TRUE(w->mask().contains(QPoint(100, 50)));
    EXPECT_TRUE(w->mask().contains(QPoint(13, 0)));
    w->resize(400, 300);
    EXPECT_TRUE(w->mask().contains(QPoint(350, 250)));
    EXPECT_FALSE(w->mask().contains(QPoint(399, 299)));
    WindowSystem::shared().setCornerRadius(w.get(), 0);
    EXPECT_TRUE(w->mask().isEmpty());
}

TEST(WindowSystem, ATransparentTitleBarLeavesTheFrameToTheContentAndItsCloseButtonCloses)
{
    auto w = shownWindow(QRect(100, 100, 340, 650));
    WindowSystem::shared().setTitlebarTransparent(w.get(), TitleButton::close);
    // Made a child after the title buttons, so it stacks above them in Qt's order. The childAt
    // check below proves the buttons still take (19, 19).
    auto* content = new QWidget(w.get()); // added later: the buttons stay on top
    content->setGeometry(w->rect());
    w->show();
    ASSERT_TRUE(pumpUntil([&] { return w->isVisible(); }));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
    auto* buttons = w->findChild<QWidget*>(QStringLiteral("daderuzTitleButtons"));
    ASSERT_NE(buttons, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return w->childAt(19, 19) == buttons; }));

    // The grey miniaturise button does nothing; the close button closes.
    QTest::mouseClick(buttons, Qt::LeftButton, {}, QPoint(13 + 20 + 6, 19));
    EXPECT_TRUE(w->isVisible());
    // The click at x 39 left the window visible, so only this click on the button at (19, 19)
    // hides it.
    QTest::mouseClick(buttons, Qt::LeftButton, {}, QPoint(19, 19));
    EXPECT_FALSE(w->isVisible());
}

// Toggling Qt::WindowTransparentForInput on a shown window must keep it visible and must clear
// again when turned off.
TEST(WindowSystem, IgnoringMouseEventsChangesAShownWindowWithoutHidingIt)
{
    auto w = shownWindow(QRect(100, 100, 200, 200));
    w->show();
    ASSERT_TRUE(pumpUntil([&] { return w->isVisible(); }));
    WindowSystem::shared().setIgnoresMouseEvents(w.get(), true);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(WindowSystem::ignoresMouseEvents(w.get()));
    EXPECT_TRUE(w->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    WindowSystem::shared().setIgnoresMouseEvents(w.get(), false);
    EXPECT_FALSE(w->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
}

// ---- on a display of the test's own, with and without a window manager

TEST(WindowSystemOwnDisplay, ClicksPassThroughAWindowThatIgnoresThem)
{
    if (!OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP() << "runs on an X server of its own (WindowSystemRigs)";
    ClickTarget below;
    below.setGeometry(300, 300, 400, 400);
    below.show();
    ASSERT_TRUE(exposed(&below));
    ClickTarget above;
    above.setGeometry(350, 350, 200, 200);
    WindowSystem::shared().setLevel(&above, daderuz::platform::kStatusWindowLevel);
    above.show();
    ASSERT_TRUE(exposed(&above));
    // The level setting restacks asynchronously, so clicks wait until above really covers below at
    // the click point.
    ASSERT_TRUE(pumpUntil([&] { return WindowSystem::shared().isAbove(&above, &below); }));

    const QPoint inside = above.mapToGlobal(QPoint(100, 100));
    const auto click = [&] {
        return daderuz::test::run(fmt::format("xdotool mousemove {} {} click 1", inside.x(), inside.y()));
    };
    ASSERT_EQ(click(), 0);
    // Waits for the press to reach either window, then checks that it went to the one on top.
    ASSERT_TRUE(pumpUntil([&] { return above.presses + below.presses == 1; }));
    EXPECT_EQ(above.presses, 1);

    WindowSystem::shared().setIgnoresMouseEvents(&above, true);
    // An always-false predicate just pumps events for 200 ms, so the input change reaches the
    // server before the second click.
    daderuz::test::pumpUntil([] { return false; }, 200);
    ASSERT_EQ(click(), 0);
    // With above ignoring input, the same click must now land on below, and above's count must
    // stay at 1.
    ASSERT_TRUE(pumpUntil([&] { return below.presses == 1; }));
    EXPECT_EQ(above.presses, 1);
}

// A window manager keeps windows of a level above 0 in a layer over ordinary
// windows: an ordinary window that opens, or is raised, lies beneath them.
// Where none runs, ours stand the same way.
TEST(WindowSystemOwnDisplay, AnOrdinaryWindowOpenedOrRaisedLiesBeneathOursOfAHigherLevel)
{
    if (!OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP() << "runs on an X server of its own (WindowSystemRigs)";
    WindowSystem& ws = WindowSystem::shared();
    auto high = shownWindow(QRect(200, 200, 300, 300));
    ws.setLevel(high.get(), daderuz::platform::kScreenSaverWindowLevel);
    high->show();
    ASSERT_TRUE(exposed(high.get()));
    auto ordinary = shownWindow(QRect(300, 300, 300, 300));
    const auto beneath = [&] { return ws.isAbove(high.get(), ordinary.get()); };
    // Waits up to 3 s for the order, pumps 300 ms more, then checks again, to catch a window
    // manager restacking a little later.
    const auto stayBeneath = [&](const char* step) {
        EXPECT_TRUE(pumpUntil(beneath, 3000)) << step;
        pumpUntil([] { return false; }, 300);
        EXPECT_TRUE(beneath()) << step << ", and stays";
    };
    ordinary->show();
    ordinary->raise();
    ordinary->activateWindow();
    ASSERT_TRUE(exposed(ordinary.get()));
    stayBeneath("opened");
    ordinary->raise();
    stayBeneath("raised");
    ordinary->hide();
    ordinary->show();
    ASSERT_TRUE(exposed(ordinary.get()));
    stayBeneath("shown again");
}

// A window of ours that holds the keyboard and hides (the main window closed
// by its button) hands the keyboard to ours that stands highest on the
// screen (the editor), also beside a tray icon: its window, embedded in the
// tray, is a window of ours to Qt but none on the screen. Ten times with a new
// window each time, since where Qt lists it among its windows (in no order)
// is chance.
TEST(WindowSystemOwnDisplay, AWindowThatHidesWithTheKeyboardHandsItToOursHighestOnTheScreen)
{
    if (!OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP() << "runs on an X server of its own (WindowSystemRigs)";
    WindowSystem& ws = WindowSystem::shared();
    for (const bool tray : {false, true}) {
        SCOPED_TRACE(tray ? "beside a tray icon" : "without a tray");
        QProcess host;
        std::unique_ptr<QSystemTrayIcon> icon;
        if (tray) {
            // trayer provides a system tray on the test's display. It is ended after each tray
            // round.
            host.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"),
                                                  QStringLiteral("--align"), QStringLiteral("right"),
                                                  QStringLiteral("--widthtype"), QStringLiteral("request"),
                                                  QStringLiteral("--height"), QStringLiteral("24")});
            ASSERT_TRUE(host.waitForStarted(daderuz::test::kRigReadyLimitMs)) << "trayer";
            ASSERT_TRUE(pumpUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 30000)) << "a tray";
            QPixmap picture(22, 22);
            picture.fill(Qt::red);
            icon = std::make_unique<QSystemTrayIcon>(QIcon(picture));
            icon->show();
            // Its window, shown once the tray took it.
            ASSERT_TRUE(pumpUntil([] {
                // main and the editors of this round do not exist yet, and the last round's were
                // destroyed with its scope, so any visible top-level with a native window here is
                // the tray icon's.
                return std::ranges::any_of(QApplication::topLevelWidgets(),
                                           [](QWidget* w) { return w->isVisible() && w->windowHandle(); });
            })) << "the tray icon's window";
        }
        auto main = shownWindow(QRect(100, 100, 400, 300));
        main->setObjectName(QStringLiteral("main"));
        ws.setLevel(main.get(), daderuz::platform::kStatusWindowLevel);
        std::vector<std::unique_ptr<QWidget>> editors;
        // Each round shows a new editor and hides the one before it, so the newest editor is the
        // only other visible window of ours besides main.
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(fmt::format("round {}", round));
            editors.push_back(shownWindow(QRect(300, 200, 600, 400)));
            QWidget* editor = editors.back().get();
            editor->setObjectName(QStringLiteral("editor"));
            editor->show();
            ASSERT_TRUE(exposed(editor));
            if (editors.size() > 1)
                editors[editors.size() - 2]->hide();
            main->show();
            main->activateWindow();
            ASSERT_TRUE(exposed(main.get()));
            ASSERT_TRUE(pumpUntil([&] { return hasTheKeyboard(main.get()); }, 5000)) << keyboardHolder();
            main->hide();
            EXPECT_TRUE(pumpUntil([&] { return hasTheKeyboard(editor); }, 5000))
                << keyboardHolder() << ", editor " << fmt::format("{:#x}", editor->winId());
            // Pumps 200 ms more and checks again, so a later focus change away from the editor
            // would still fail the test.
            pumpUntil([] { return false; }, 200);
            EXPECT_TRUE(hasTheKeyboard(editor)) << "and keeps it; " << keyboardHolder();
        }
        if (tray) {
            icon.reset();
            host.terminate();
            host.waitForFinished(3000);
        }
    }
}

TEST(WindowSystemOwnDisplay, DraggingTheBackgroundMovesTheWindow)
{
    if (!OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP() << "runs on an X server of its own (WindowSystemRigs)";
    QWidget w(nullptr, Qt::Window | Qt::FramelessWindowHint);
    w.setGeometry(400, 300, 300, 200);
    WindowSystem::shared().setMovableByBackground(&w, true);
    w.show();
    ASSERT_TRUE(exposed(&w));
    // A window manager may place the window itself, so the drag starts only after the position has
    // settled at (400, 300).
    ASSERT_TRUE(pumpUntil([&] { return w.pos() == QPoint(400, 300); })) << w.pos().x() << "," << w.pos().y();
    const QPoint start = w.mapToGlobal(QPoint(150, 100));
    ASSERT_EQ(daderuz::test::run(fmt::format("xdotool mousemove {} {} mousedown 1", start.x(), start.y())), 0);
    // The pause lets the press be delivered before the pointer moves. Ten steps of (20, 10) add up
    // to (200, 100), moving the window from (400, 300) to (600, 400).
    daderuz::test::pumpUntil([] { return false; }, 150);
    for (int step = 1; step <= 10; ++step) {
        daderuz::test::run(fmt::format("xdotool mousemove {} {}", start.x() + 20 * step, start.y() + 10 * step));
        daderuz::test::pumpUntil([] { return false; }, 30);
    }
    daderuz::test::run("xdotool mouseup 1");
    EXPECT_TRUE(pumpUntil([&] { return w.pos() == QPoint(600, 400); }, 3000))
        << w.pos().x() << "," << w.pos().y();
}

TEST(WindowSystemRigs, OwnDisplayTestsPassWithoutAndWithAWindowManager)
{
    DZ_REQUIRE_RIG(daderuz::test::haveXServer(), "X server");
    // On an own display this test would start servers again from inside one, so it skips there and
    // runs only from the outer process.
    if (OwnXServer::runningOnOwnDisplay())
        GTEST_SKIP();
    OwnXServer::expectPassingOnOwnDisplays(QStringLiteral("WindowSystemOwnDisplay.*:WindowSystem.*"), 9);
}
