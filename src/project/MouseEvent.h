// A recorded mouse or keyboard event as the editor reads it back from the
// event files (their format and the kinds of event: EventFileFormat.h). The
// editor builds these from the files itself; they have no JSON form of their
// own. Plain values; thread-safe.
#pragma once

#include "base/Point.h"
#include "project/EventFileFormat.h"

#include <string>

namespace daderuz::project {

struct MouseEvent {
    base::Point position; // pixels of the recorded area, origin top left, y down
    double timestamp = 0; // seconds since the recording started, pauses left out
    MouseEventType eventType = MouseEventType::other;
    std::string cursorType; // the cursor kind's raw value as stored in the event file

    friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

} // namespace daderuz::project
