// A recorded mouse or keyboard event as the editor reads it back from the
// event files, and the kinds of event. The editor builds these from the files
// itself; they have no JSON form of their own. Plain values; thread-safe.
#pragma once

#include "base/Point.h"
#include "base/RawValue.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace daderuz::project {

enum class MouseEventType {
    mouseMoved,
    leftMouseDown,
    leftMouseUp,
    rightMouseDown,
    rightMouseUp,
    leftMouseDragged,
    rightMouseDragged,
    otherMouseDragged,
    keyDown,
    keyUp,
    other,
};

inline constexpr std::array<MouseEventType, 11> kAllMouseEventTypes{
    MouseEventType::mouseMoved,       MouseEventType::leftMouseDown,     MouseEventType::leftMouseUp,
    MouseEventType::rightMouseDown,   MouseEventType::rightMouseUp,      MouseEventType::leftMouseDragged,
    MouseEventType::rightMouseDragged, MouseEventType::otherMouseDragged, MouseEventType::keyDown,
    MouseEventType::keyUp,            MouseEventType::other,
};

// The raw value: the case name.
constexpr std::string_view rawValue(MouseEventType t)
{
    constexpr std::array<std::string_view, 11> names{
        "mouseMoved",       "leftMouseDown",     "leftMouseUp",       "rightMouseDown",
        "rightMouseUp",     "leftMouseDragged",  "rightMouseDragged", "otherMouseDragged",
        "keyDown",          "keyUp",             "other",
    };
    return names[static_cast<std::size_t>(t)];
}

// The case whose raw value is `raw` exactly (case-sensitive); none otherwise.
constexpr std::optional<MouseEventType> mouseEventTypeFromRawValue(std::string_view raw)
{
    return base::caseWithRawValue(kAllMouseEventTypes, raw);
}

struct MouseEvent {
    base::Point position; // pixels of the recorded area, origin top left, y down
    double timestamp = 0; // seconds since the recording started, pauses left out
    MouseEventType eventType = MouseEventType::other;
    std::string cursorType; // the cursor kind's raw value as stored in the event file

    friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

} // namespace daderuz::project
