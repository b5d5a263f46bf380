// What the export button uses of the rest of the application, as a value the
// button is given: the account service and the signed-in verdict, the way to
// the login window, the save dialog, the settings store, the notification
// centre, the clocks and whether a file manager can show a movie. shared() gives the application's own; the
// application hands them to each editor it makes (EditorServices), and tests
// give their own.
//
// The pointed-to objects outlive every button given them. Plain value; made
// and used on the main thread.
#pragma once

#include <chrono>
#include <functional>

namespace daderuz::account {
class AuthService;
class AuthViewModel;
}
namespace daderuz::base {
class Clock;
class NotificationCenter;
class UserDefaults;
}

namespace daderuz::ui {

class SaveFileDialog;

struct ExportButtonServices {
    account::AuthService* authService = nullptr;
    account::AuthViewModel* authViewModel = nullptr;
    std::function<void()> openLoginWindow;
    SaveFileDialog* saveDialog = nullptr;
    base::UserDefaults* defaults = nullptr;
    base::NotificationCenter* notifications = nullptr;
    // Measures the export's time.
    const base::Clock* clock = nullptr;
    // Dates the proposed file name.
    std::function<std::chrono::system_clock::time_point()> wallClock;
    // True when the desktop has a file manager that can show a finished
    // movie (empty: none); without one the button says where the movie is.
    std::function<bool()> fileBrowserAvailable;

    [[nodiscard]] static ExportButtonServices shared();
};

} // namespace daderuz::ui
