// Where the account side leads the user: after a login, and after a
// sign-out from the settings. The account side shows nothing itself: it tells
// the installed AccountNavigation, the application's (app/), which closes the
// login window and opens the main window when screen recording and
// accessibility are both granted, else the permission window; or closes the
// settings and the main window and opens the login window. Without one
// nothing opens.
//
// Main thread only.
#pragma once

#include <memory>

namespace daderuz::account {

class AccountNavigation {
public:
    virtual ~AccountNavigation() = default;

    // Installs the navigation every later call uses (at start-up).
    static void install(std::shared_ptr<AccountNavigation> navigation);
    // The installed one; null when there is none.
    [[nodiscard]] static std::shared_ptr<AccountNavigation> installed();

    // A login succeeded: leave the login window.
    virtual void loginFinished() = 0;
    // The user signed out: the windows of a signed-in user go.
    virtual void signedOut() = 0;
    // Then the login window opens.
    virtual void showLogin() = 0;
};

// The last step of both logins: tells the installed navigation.
void leaveLoginWindow();

} // namespace daderuz::account
