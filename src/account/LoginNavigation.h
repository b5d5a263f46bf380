// The last step of both logins: close the login window and open the main
// window when screen recording and accessibility are both granted (screen
// recording read first), else the permission window.
//
// Main thread only.
#pragma once

namespace daderuz::account {

void leaveLoginWindow();

} // namespace daderuz::account
