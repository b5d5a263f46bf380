/*
 * Checks the screen layer against a synthetic three-display layout and against X servers:
 * converting between y-up frames and y-down global rectangles, choosing the primary and the
 * display for a frame, and building frames and visible frames from RandR monitors and the
 * _NET_WORKAREA root property.
 */
#include "platform/Screens.h"
#include "platform/null/SyntheticScreens.h"
#include "platform/x11/X11Screens.h"

#include "support/OwnXServer.h"
#include "support/TestEnv.h"

#include <gtest/gtest.h>

#include <regex>

using daderuz::platform::kFallbackDisplayId;
using daderuz::platform::ScreenInfo;
using daderuz::platform::SyntheticScreens;
using daderuz::platform::X11Screens;
using daderuz::test::OwnXServer;

namespace {

// A 1920 x 1080 primary, a 2560 x 1440 display to its right whose bottom lies
// 360 points lower, and a display above the primary.
std::vector<ScreenInfo> threeScreens()
{
    // The primary is listed second, yet mainScreen and mainDisplayId below are expected to return
    // display 3.
    return {
        {7, QStringLiteral("right"), QRectF(1920, -360, 2560, 1440), QRectF(1920, -360, 2560, 1400), 2.0, false},
        {3, QStringLiteral("primary"), QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1050), 1.0, true},
        {9, QStringLiteral("above"), QRectF(0, 1080, 1920, 1080), QRectF(0, 1080, 1920, 1080), 1.0, false},
    };
}

} // namespace

TEST(Screens, FramesConvertToGlobalCoordinatesAndBack)
{
    const SyntheticScreens screens(threeScreens());
    struct Case {
        QRectF frame;  // y up from the primary's bottom-left
        QRectF global; // y down from the primary's top-left
    };
    // Global y is the primary's 1080 height minus the frame's top edge. The last frame's top is 20
    // + 200 = 220, so 1080 - 220 = 860. The right display's top, -360 + 1440 = 1080, gives 0.
    const Case cases[] = {
        {QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1080)},
        {QRectF(1920, -360, 2560, 1440), QRectF(1920, 0, 2560, 1440)},
        {QRectF(0, 1080, 1920, 1080), QRectF(0, -1080, 1920, 1080)},
        {QRectF(20, 20, 250, 200), QRectF(20, 860, 250, 200)},
    };
    // Each pair is checked in both directions, so the two conversions must be exact inverses.
    for (const Case& c : cases) {
        EXPECT_EQ(screens.toGlobal(c.frame), c.global) << c.frame.x() << "," << c.frame.y();
        EXPECT_EQ(screens.fromGlobal(c.global), c.frame) << c.frame.x() << "," << c.frame.y();
    }
}

TEST(Screens, ThePrimaryComesFirstAndAFrameBelongsToTheDisplayHoldingMostOfIt)
{
    const SyntheticScreens screens(threeScreens());
    ASSERT_EQ(screens.screens().size(), 3u);
    EXPECT_EQ(screens.mainScreen()->displayId, 3u);
    EXPECT_EQ(screens.mainDisplayId(), 3u);
    EXPECT_EQ(screens.screenWithId(9)->name, QStringLiteral("above"));
    EXPECT_FALSE(screens.screenWithId(12345).has_value());

    // Straddling the primary and the right display, mostly on the right.
    EXPECT_EQ(screens.screenForFrame(QRectF(1800, 100, 400, 300))->displayId, 7u);
    // The frame above has 120 of its 400-point width on the primary and 280 on the right display.
    // Moved 100 left, it is 220 against 180, so the primary wins.
    EXPECT_EQ(screens.screenForFrame(QRectF(1700, 100, 400, 300))->displayId, 3u);
    EXPECT_EQ(screens.screenForFrame(QRectF(100, 1500, 50, 50))->displayId, 9u);
    // A frame that overlaps no display yields no screen, not the nearest one.
    EXPECT_FALSE(screens.screenForFrame(QRectF(-5000, -5000, 100, 100)).has_value());

    // With no displays there is no main screen, and the main id falls back to kFallbackDisplayId.
    const SyntheticScreens none(std::vector<ScreenInfo>{});
    EXPECT_FALSE(none.mainScreen().has_value());
    EXPECT_EQ(none.mainDisplayId(), kFallbackDisplayId);
}

TEST(X11Screens, TheXvfbScreenIsOneDisplayNamedByItsRandROutput)
{
    DZ_REQUIRE_RIG(daderuz::test::haveXServer(), "X server");
    std::string verbose;
    ASSERT_EQ(daderuz::test::run("xrandr --verbose 2>/dev/null", &verbose), 0);
    std::smatch id;
    // The RandR output's Identifier, parsed as hex below, must be what the backend reports as the
    // display id.
    ASSERT_TRUE(std::regex_search(verbose, id, std::regex("Identifier: (0x[0-9a-f]+)")));
    std::string dims;
    // Picks the width and height out of xdpyinfo's dimensions line, so the single Xvfb display
    // must span the whole root window.
    daderuz::test::run("xdpyinfo | sed -n 's/ *dimensions: *\\([0-9]*\\)x\\([0-9]*\\) pixels.*/\\1 \\2/p'", &dims);
    int width = 0, height = 0;
    ASSERT_EQ(std::sscanf(dims.c_str(), "%d %d", &width, &height), 2);

    const X11Screens screens;
    const auto all = screens.screens();
    ASSERT_FALSE(all.empty());
    const ScreenInfo& main = all.front();
    EXPECT_EQ(main.displayId, std::stoul(id[1].str(), nullptr, 16));
    EXPECT_TRUE(main.isPrimary);
    EXPECT_EQ(main.frame, QRectF(0, 0, width, height));
    EXPECT_TRUE(main.frame.contains(main.visibleFrame));
    EXPECT_EQ(main.scaleFactor, 1.0);
}

TEST(X11Screens, MonitorsAndTheWorkAreaGiveFramesAndVisibleFramesYUp)
{
    DZ_REQUIRE_RIG(daderuz::test::haveXServer(), "X server");
    QString error;
    const auto server = OwnXServer::start({}, &error);
    ASSERT_TRUE(server) << error.toStdString();
    // Two monitors side by side; the right one shorter and lower. A panel
    // 30 px high at the top and one 50 px high at the bottom of the desktop.
    ASSERT_EQ(server->runCommand(QStringLiteral("xrandr --setmonitor left 960/254x1080/286+0+0 screen && "
                                                "xrandr --setmonitor right 960/254x700/286+960+380 none && "
                                                "xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA 0,30,1920,1000")),
              0);
    const QByteArray ourDisplay = qgetenv("DISPLAY");
    qputenv("DISPLAY", server->display().toLatin1()); // the backend connects on its first query
    // Queried while DISPLAY points at the private server. The variable is restored right after
    // this first query.
    const X11Screens screens;
    const auto all = screens.screens();
    qputenv("DISPLAY", ourDisplay);

    // In X's y-down terms the right monitor spans rows 380 to 1080, which is y-up 0 to 700. The
    // work area's rows 30 to 1030 become y-up 50 to 1050, and each expected visible frame is that
    // band clipped to its monitor.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].name, QStringLiteral("left"));
    EXPECT_EQ(all[0].frame, QRectF(0, 0, 960, 1080));
    EXPECT_EQ(all[0].visibleFrame, QRectF(0, 50, 960, 1000));
    EXPECT_EQ(all[1].name, QStringLiteral("right"));
    EXPECT_EQ(all[1].frame, QRectF(960, 0, 960, 700));
    EXPECT_EQ(all[1].visibleFrame, QRectF(960, 50, 960, 650));
    EXPECT_NE(all[0].displayId, all[1].displayId);
    EXPECT_EQ(screens.screenForFrame(QRectF(1000, 100, 50, 50))->displayId, all[1].displayId);
    // Converting the right frame back to global coordinates restores the 380 offset given to
    // xrandr.
    EXPECT_EQ(screens.toGlobal(all[1].frame), QRectF(960, 380, 960, 700));
}
