// Writes the two event files of a recording: "recorded_output_mouse.json"
// with every mouse record and "recorded_output_keyboard.json" with every key
// record, in recording order, in the format of project/EventFileFormat.h
// (which the scene reads by). The mouse tracker declares the record types as
// `MouseTracker::MouseEvent` and `MouseTracker::KeyboardEvent`.
//
// Form: a pretty-printed JSON array, one object per record with its keys in
// ascending order. An empty list is "[]". A number that is not finite fails
// the encoding and nothing is written.
//
// Writing replaces the file atomically. The functions are stateless and
// thread-safe. EventFileText keeps the encoded text of a list that only
// grows, so a recording can rewrite its files every second while only the
// new records are encoded; an object is used by one thread at a time.
#pragma once

#include "base/Point.h"
#include "base/Result.h"
#include "project/CursorType.h"
#include "project/EventFileFormat.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

namespace daderuz::record {

struct TrackedMouseEvent {
    using Position = base::Point;

    double timestamp = 0;   // seconds of the recording, paused time taken out
    Position position;      // pixels of the recorded picture, origin top left, y down
    project::MouseEventType eventType = project::MouseEventType::other;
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

inline constexpr const char* kMouseFile = project::eventfile::kMouseFile;
inline constexpr const char* kKeyboardFile = project::eventfile::kKeyboardFile;

[[nodiscard]] base::Result<std::string> encode(std::span<const TrackedMouseEvent> events);
[[nodiscard]] base::Result<std::string> encode(std::span<const TrackedKeyboardEvent> events);

// The text of one record as it stands inside the pretty-printed list
// (indented one level, no separator).
[[nodiscard]] base::Result<std::string> encodeElement(const TrackedMouseEvent& event);
[[nodiscard]] base::Result<std::string> encodeElement(const TrackedKeyboardEvent& event);

// The file text of a growing list, encoded record by record: text() equals
// encode() of the records given so far. A record that cannot be encoded
// makes every later text() fail, as encode() of the whole list would.
template <class Event>
class EventFileText {
public:
    // `newEvents` are the records following the `count()` already taken.
    void append(std::span<const Event> newEvents)
    {
        for (const Event& e : newEvents) {
            if (m_error)
                return;
            auto element = encodeElement(e);
            if (!element) {
                m_error = element.error();
                return;
            }
            if (m_count > 0)
                m_body += ",\n";
            m_body += *element;
            ++m_count;
        }
    }
    [[nodiscard]] size_t count() const { return m_count; }
    [[nodiscard]] base::Result<std::string> text() const
    {
        if (m_error)
            return std::unexpected(*m_error);
        return m_count == 0 ? std::string("[]") : "[\n" + m_body + "\n]";
    }

private:
    std::string m_body;
    size_t m_count = 0;
    std::optional<base::Error> m_error;
};

// Writes the file into `folder`.
[[nodiscard]] base::VoidResult writeMouseEvents(const std::filesystem::path& folder,
                                                std::span<const TrackedMouseEvent> events);
[[nodiscard]] base::VoidResult writeKeyboardEvents(const std::filesystem::path& folder,
                                                   std::span<const TrackedKeyboardEvent> events);

} // namespace eventfiles
} // namespace daderuz::record
