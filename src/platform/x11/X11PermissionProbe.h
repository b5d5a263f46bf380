// PermissionProbe on an X11 session; see PermissionProbe.h for the rules.
//
// Thread-safe: the connection is guarded by a mutex.
#pragma once

#include "platform/PermissionProbe.h"

#include <functional>
#include <memory>
#include <mutex>

namespace daderuz::platform {

namespace x11 {
class XcbConnection;
}

class X11PermissionProbe : public PermissionProbe {
public:
    X11PermissionProbe();
    ~X11PermissionProbe() override;

    [[nodiscard]] bool accessibilityTrusted() override;
    [[nodiscard]] bool screenCaptureAllowed() override;
    [[nodiscard]] bool inputListeningAllowed() override;

    // True on a Wayland session (WAYLAND_DISPLAY set or XDG_SESSION_TYPE=wayland).
    [[nodiscard]] static bool waylandSession();

private:
    [[nodiscard]] x11::XcbConnection* connection(); // m_mutex held
    // Runs `check` on the connection; false on Wayland or without a server.
    [[nodiscard]] bool ask(const std::function<bool(x11::XcbConnection&)>& check);

    std::mutex m_mutex;
    std::unique_ptr<x11::XcbConnection> m_conn; // guarded by m_mutex
};

} // namespace daderuz::platform
