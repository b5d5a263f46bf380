// The format of a recording's two event files, the one definition the
// recorder writes by and the scene reads by: the file names, the keys of a
// record and the kinds of mouse event with their stored names.
//
// "recorded_output_mouse.json": a list of {"cursorType": the cursor kind's
// raw value, "eventType": a MouseEventType's raw value, "position": {"x",
// "y"}, "timestamp"}; "recorded_output_keyboard.json": a list of
// {"characters", "isPressed", "keyCode", "position": {"x", "y"},
// "timestamp"}. The recorder writes each record's keys in ascending order
// (the order below); stored projects hold files in exactly this form.
//
// Constants and pure functions; thread-safe.
#pragma once

#include "base/RawValue.h"
#include "project/ProjectFiles.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace daderuz::project {

namespace eventfile {

inline constexpr const char* kMouseFile = files::kMouse;
inline constexpr const char* kKeyboardFile = files::kKeyboard;

// Keys of a mouse record.
inline constexpr const char* kCursorType = "cursorType";
inline constexpr const char* kEventType = "eventType";
// Keys of a keyboard record.
inline constexpr const char* kCharacters = "characters";
inline constexpr const char* kIsPressed = "isPressed";
inline constexpr const char* kKeyCode = "keyCode";
// Keys of both.
inline constexpr const char* kPosition = "position";
inline constexpr const char* kX = "x";
inline constexpr const char* kY = "y";
inline constexpr const char* kTimestamp = "timestamp";

} // namespace eventfile

// The kinds of mouse event. The recorder writes mouseMoved to
// otherMouseDragged and `other`; keyDown stands for a keyboard record when
// the scene merges both files.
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

} // namespace daderuz::project
