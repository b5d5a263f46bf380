// The application's side of the libraries below it that have something to
// show: the recording engine (RecordingHost), the camera choice (its floating
// preview), the permission checks (leaving the permission window once
// everything is granted), the account side (where a login or a sign-out
// leads) and the capture environment (which display holds the control bar,
// which of our windows a recording leaves out). Each library reports through
// a small interface of its own and opens no window; these implementations
// answer over the window registry (shell::WindowManager).
//
// install() is called once at start-up on the main thread (again is
// harmless), before any of those libraries is used; test programs that check
// the windows shown call it too.
#pragma once

#include "record/CaptureEnvironment.h"
#include "record/PermissionManager.h"

namespace daderuz::shell {
class WindowManager;
}

#include <memory>

namespace daderuz::app {

class WindowHosts {
public:
    static void install();
    // The capture environment over the window registry alone, for programs
    // that record without the rest of the application's windows.
    [[nodiscard]] static std::shared_ptr<record::CaptureEnvironment> captureEnvironment();
    // The permission checks' host over `windows` (the application's: the shared registry).
    [[nodiscard]] static std::shared_ptr<record::PermissionHost> permissionHost(shell::WindowManager& windows);
};

} // namespace daderuz::app
