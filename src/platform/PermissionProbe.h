// Whether the desktop lets us do what recording needs: capture the screen,
// and follow input events (what the accessibility and input-monitoring
// permissions stand for). None of the checks asks the user anything.
//
// On an X11 session: screen capture is allowed when an image of the root
// window can be read; input is allowed when XInput2 raw events can be selected
// on the root window. On a Wayland session (no portal support here) every
// check answers false, even where an X server is reachable through XWayland,
// because it would capture and hear only XWayland's own clients.
//
// Lifecycle: PermissionProbe::shared() picks the X11 probe, or a scripted
// probe under DADERUZ_PLATFORM=null; tests may install another with
// setShared(). The X11 probe keeps one connection and reconnects after the
// server went away.
//
// Thread-safe, except setShared() (main thread).
#pragma once

#include <memory>

namespace daderuz::platform {

class PermissionProbe {
public:
    virtual ~PermissionProbe();

    static PermissionProbe& shared();
    static void setShared(std::shared_ptr<PermissionProbe> probe);

    [[nodiscard]] virtual bool accessibilityTrusted() = 0;
    [[nodiscard]] virtual bool screenCaptureAllowed() = 0;
    [[nodiscard]] virtual bool inputListeningAllowed() = 0;
};

} // namespace daderuz::platform
