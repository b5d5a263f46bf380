// What the screen can show at one moment: its displays and its top-level
// windows, as the capture backend sees them (the counterpart of the shareable
// content of the macOS capture framework).
//
// Geometry is in pixels of the X screen, origin at the top-left corner of the
// root window, y down; the conversion to the points of the recording model
// happens where a caller combines it with `Screens` (scale factor).
// Plain values: safe to copy and pass between threads.
#pragma once

#include <QRect>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace daderuz::platform {

// One display: a RandR output that drives a CRTC (the whole X screen when the
// server has no RandR). `displayID` is the id `Screens` reports for it.
struct ShareableDisplay {
    uint32_t displayID = 0;
    QRect frame; // pixels, root-window coordinates

    friend bool operator==(const ShareableDisplay&, const ShareableDisplay&) = default;
};

// One top-level window. `windowID` is the client window (the id a toolkit
// gives for its own window, e.g. QWidget::winId()); `frame` is the area the
// window covers on screen including the window manager's decoration.
struct ShareableWindow {
    uint32_t windowID = 0;
    QRect frame;                       // pixels, root-window coordinates
    std::optional<std::string> title;  // absent when the window has no name property at all
    int64_t processID = -1;            // _NET_WM_PID, -1 when unknown
    std::string applicationName;       // class part of WM_CLASS
    bool isDesktop = false;            // EWMH window type "desktop" (desktop icons, wallpaper)
    bool isOnScreen = false;           // mapped and viewable

    friend bool operator==(const ShareableWindow&, const ShareableWindow&) = default;
};

struct ShareableContent {
    std::vector<ShareableDisplay> displays; // the primary display first
    std::vector<ShareableWindow> windows;   // in stacking order, bottom first
};

} // namespace daderuz::platform
