// The two event files of a recording: "recorded_output_mouse.json" with every
// mouse record and "recorded_output_keyboard.json" with every key record, in
// recording order. The mouse tracker declares the record types as
// `MouseTracker::MouseEvent` and `MouseTracker::KeyboardEvent`.
//
// Form: a pretty-printed JSON array, one object per record with its keys in
// ascending order: mouse {"cursorType", "eventType", "position": {"x", "y"},
// "timestamp"}, keyboard {"characters", "isPressed", "keyCode", "position":
// {"x", "y"}, "timestamp"}. An empty list is "[]". A number that is not
// finite fails the encoding and nothing is written.
//
// Writing replaces the file atomically. Stateless; thread-safe.
#pragma once

#include "base/Point.h"
#include "base/Result.h"
#include "project/CursorType.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace daderuz::record {

struct TrackedMouseEvent {
    using Position = base::Point;

    double timestamp = 0;   // seconds of the recording, paused time taken out
    Position position;      // pixels of the recorded picture, origin top left, y down
    std::string eventType;  // "leftMouseDown", ..., "otherMouseDragged", "other"
    project::CursorType cursorType;

    friend bool operator==(const TrackedMouseEvent&, const TrackedMouseEvent&) = default;
};

struct TrackedKeyboardEvent {
    using Position = base::Point;

    double timestamp = 0;
    int64_t keyCode = 0;    // the window system's key code
    std::string characters; // at most 4 UTF-16 units; empty for keys that type nothing
    bool isPressed = false;
    Position position;      // caret or text field, points of the screen from the main display's top left

    friend bool operator==(const TrackedKeyboardEvent&, const TrackedKeyboardEvent&) = default;
};

namespace eventfiles {

inline constexpr const char* kMouseFile = "recorded_output_mouse.json";
inline constexpr const char* kKeyboardFile = "recorded_output_keyboard.json";

[[nodiscard]] base::Result<std::string> encode(std::span<const TrackedMouseEvent> events);
[[nodiscard]] base::Result<std::string> encode(std::span<const TrackedKeyboardEvent> events);

// Writes the file into `folder`.
[[nodiscard]] base::VoidResult writeMouseEvents(const std::filesystem::path& folder,
                                                std::span<const TrackedMouseEvent> events);
[[nodiscard]] base::VoidResult writeKeyboardEvents(const std::filesystem::path& folder,
                                                   std::span<const TrackedKeyboardEvent> events);

} // namespace eventfiles
} // namespace daderuz::record
