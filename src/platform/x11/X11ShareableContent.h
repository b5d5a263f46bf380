// Reads the shareable content (displays and top-level windows) of an X server.
// Blocking round trips on the given connection; use from one thread at a time.
#pragma once

#include "base/Result.h"
#include "platform/ShareableContent.h"
#include "platform/x11/XcbConnection.h"

#include <QRect>

namespace daderuz::platform::x11 {

// A child of the root window as the server describes it.
struct TopLevel {
    xcb_window_t window = 0;
    xcb_visualid_t visual = 0;
    QRect outer; // including the border, root pixels
    int borderWidth = 0;
    bool viewable = false;
};

// The input-output children of the root, bottom first (one round trip for
// the tree, the attributes and geometries asked together).
std::vector<TopLevel> readTopLevels(xcb_connection_t* c, xcb_window_t root);

// Displays as RandR lists them (RandrDisplays.h), with the ids Screens uses.
std::vector<ShareableDisplay> readDisplays(XcbConnection& conn);

// Top-level windows in stacking order, bottom first, each named by its client
// window (the one carrying WM_STATE, or the top-level itself without a window
// manager).
std::vector<ShareableWindow> readWindows(XcbConnection& conn);

base::Result<ShareableContent> readShareableContent(const std::string& displayName);

} // namespace daderuz::platform::x11
