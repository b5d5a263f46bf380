/*
 * Checks that the X11 permission probe grants screen capture, input listening and accessibility in
 * an X11 session, and refuses them when the environment marks a Wayland session or DISPLAY names
 * no reachable server.
 */
#include "platform/x11/X11PermissionProbe.h"

#include "support/TestEnv.h"

#include <QByteArray>
#include <gtest/gtest.h>

using daderuz::platform::X11PermissionProbe;

TEST(X11PermissionProbe, AnX11SessionGrantsCaptureAndInput)
{
    DZ_REQUIRE_RIG(daderuz::test::haveXServer(), "X server");
    X11PermissionProbe probe;
    EXPECT_TRUE(probe.screenCaptureAllowed());
    EXPECT_TRUE(probe.inputListeningAllowed());
    EXPECT_TRUE(probe.accessibilityTrusted());
    // Asked again on the kept connection.
    EXPECT_TRUE(probe.screenCaptureAllowed());
}

TEST(X11PermissionProbe, AWaylandSessionGrantsNothingEvenWithXWayland)
{
    DZ_REQUIRE_RIG(daderuz::test::haveXServer(), "X server");
    X11PermissionProbe probe;
    // Set after the probe is built, so the change in the answers shows that the session type is
    // read on each query.
    qputenv("XDG_SESSION_TYPE", "wayland");
    EXPECT_FALSE(probe.screenCaptureAllowed());
    EXPECT_FALSE(probe.inputListeningAllowed());
    EXPECT_FALSE(probe.accessibilityTrusted());
    qunsetenv("XDG_SESSION_TYPE");
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_FALSE(probe.screenCaptureAllowed());
    qunsetenv("WAYLAND_DISPLAY");
    // With both Wayland markers cleared, the same probe grants again.
    EXPECT_TRUE(probe.screenCaptureAllowed());
}

TEST(X11PermissionProbe, WithoutAnXServerNothingIsGranted)
{
    const QByteArray display = qgetenv("DISPLAY");
    // No server is expected on this display number, and it is set before the probe is built.
    qputenv("DISPLAY", ":9999");
    X11PermissionProbe probe;
    EXPECT_FALSE(probe.screenCaptureAllowed());
    EXPECT_FALSE(probe.inputListeningAllowed());
    qputenv("DISPLAY", display);
}
