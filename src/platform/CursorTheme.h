// The standard cursors of the desktop's cursor theme, and the names under
// which toolkits ask the theme for them.
//
// kStandardCursors lists the seventeen system cursor kinds of the recording
// format (by their raw values, in the format's order) with the theme names
// that stand for each, tried left to right. standardKindForName() is the
// reverse lookup the cursor identification uses for named cursors.
//
// loadSystemCursors() reads, for each kind, the first name the installed
// theme provides, at the size the desktop uses (libXcursor's theme and
// default size, which follow XCURSOR_THEME/XCURSOR_SIZE and the Xcursor.*
// resources), and keeps the first image of an animated cursor. Kinds the
// theme lacks are left out. Thread-safe; each call reads the theme anew.
#pragma once

#include "platform/CursorImage.h"

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace daderuz::platform {

struct StandardCursor {
    std::string_view kind;
    std::array<std::string_view, 4> names; // empty entries end the list
};

inline constexpr std::array<StandardCursor, 17> kStandardCursors{{
    {"arrow", {"default", "left_ptr"}},
    {"iBeam", {"text", "xterm"}},
    {"crosshair", {"crosshair", "cross"}},
    {"closedHand", {"grabbing", "closedhand", "fleur"}},
    {"openHand", {"grab", "openhand", "hand1"}},
    {"pointingHand", {"pointer", "hand2", "hand"}},
    {"resizeLeft", {"w-resize", "left_side"}},
    {"resizeRight", {"e-resize", "right_side"}},
    {"resizeLeftRight", {"ew-resize", "col-resize", "sb_h_double_arrow"}},
    {"resizeUp", {"n-resize", "top_side"}},
    {"resizeDown", {"s-resize", "bottom_side"}},
    {"resizeUpDown", {"ns-resize", "row-resize", "sb_v_double_arrow"}},
    {"disappearingItem", {"pirate", "X_cursor"}},
    {"contextMenu", {"context-menu"}},
    {"dragLink", {"alias", "dnd-link", "link"}},
    {"dragCopy", {"copy", "dnd-copy"}},
    {"notAllowed", {"not-allowed", "no-drop", "crossed_circle", "circle"}},
}};

// The kind (raw value) a theme cursor name stands for; none for other names.
[[nodiscard]] std::optional<std::string_view> standardKindForName(std::string_view name);

struct SystemCursor {
    std::string_view kind;
    std::shared_ptr<const CursorImage> image; // name = the theme name found
};

// The theme's images of the standard kinds, in the order of kStandardCursors.
// Empty when no theme can be read.
[[nodiscard]] std::vector<SystemCursor> loadSystemCursors();

} // namespace daderuz::platform
