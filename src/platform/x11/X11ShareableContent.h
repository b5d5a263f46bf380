// Reads the shareable content (displays and top-level windows) of an X server.
// Blocking round trips on the given connection; use from one thread at a time.
#pragma once

#include "base/Result.h"
#include "platform/ShareableContent.h"

#include <xcb/xcb.h>

namespace daderuz::platform::x11 {

// The id of the one display of a server without RandR.
inline constexpr uint32_t kWholeScreenDisplayID = 1;

// Displays: RandR outputs that are connected and drive a CRTC, the primary one
// first; the whole root window when RandR is missing or lists none.
std::vector<ShareableDisplay> readDisplays(xcb_connection_t* c, xcb_screen_t* screen);

// Top-level windows in stacking order, bottom first, each named by its client
// window (the one carrying WM_STATE, or the top-level itself without a window
// manager).
std::vector<ShareableWindow> readWindows(xcb_connection_t* c, xcb_screen_t* screen);

base::Result<ShareableContent> readShareableContent(const std::string& displayName);

} // namespace daderuz::platform::x11
