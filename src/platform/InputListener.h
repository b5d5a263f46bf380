// The system-wide stream of mouse and keyboard events of the user's session,
// standing where the listen-only event tap stood.
//
// The listener observes and never changes or swallows an event. Each event is
// stamped on the process clock (base::nowNs(), CLOCK_MONOTONIC) when it is
// received, and carries the pointer position at that moment in pixels of the
// root window (origin top left, y down).
//
// The keystrokes of this process's own hot keys (HotKeys) are not part of
// the stream, as on a desktop where a registered hot key's keystroke goes to
// its handler alone: neither the key nor the modifiers held for it, pressed
// or released. A modifier's events may therefore come late (once the next
// key or the modifier's release shows that no hot key took it), still with
// their own time stamps: key events keep their order among themselves, but
// may follow mouse events stamped after them. Types carry the numbers of the event
// kinds the recording files were designed around, so callers can keep the
// mapping table of the recording format.
//
// Pointer moves are seen whatever moved the pointer: devices, synthetic input
// and warps. Moves are reported as "dragged" while a button is held (left
// before right before any other button). Scrolling and middle-button presses
// are reported too; callers that do not record them ignore them.
//
// Lifecycle: start() once, from any thread; events are delivered on the
// listener's own thread, one at a time, in order. stop() ends the thread and
// returns after the last delivery (it must not be called from a handler).
// If the connection to the window system breaks while running, `onDied` runs
// once on the listener's thread with the reason and no event follows. A
// listener is not restarted after stop().
//
// Thread-safe: start() and stop() may be called from any thread, not both at
// once.
#pragma once

#include "base/Result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace daderuz::platform {

enum class InputEventType : int {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    rightMouseDragged = 7,
    keyDown = 10,
    keyUp = 11,
    scrollWheel = 22,
    otherMouseDown = 25,
    otherMouseUp = 26,
    otherMouseDragged = 27,
};

struct InputEvent {
    InputEventType type = InputEventType::mouseMoved;
    int64_t timestampNs = 0; // process clock
    double x = 0;            // pointer, root-window pixels
    double y = 0;
    uint32_t keyCode = 0;    // key events: the window system's key code
    // Key events: the text the key produces (UTF-8), at most 4 UTF-16 units;
    // empty for keys that type nothing.
    std::string characters;
};

class InputListener {
public:
    using EventHandler = std::function<void(const InputEvent&)>;
    using DeathHandler = std::function<void(const base::Error&)>;

    static constexpr const char* kErrorDomain = "InputListener";

    virtual ~InputListener();

    // Connects and starts delivering. An error (no window system, no input
    // extension) leaves the listener stopped.
    [[nodiscard]] virtual base::VoidResult start(EventHandler onEvent, DeathHandler onDied) = 0;
    // Stops delivering and joins the thread. Idempotent.
    virtual void stop() = 0;
    // After a successful start(): the pointer where it stood then (a move
    // event stamped with the start), read from the window system rather than
    // waited for; none where the system cannot tell.
    [[nodiscard]] virtual std::optional<InputEvent> startPosition() const { return std::nullopt; }
};

// The listener of this platform: the X11 backend, or the scripted double when
// DADERUZ_PLATFORM=null.
[[nodiscard]] std::unique_ptr<InputListener> makeInputListener();

} // namespace daderuz::platform
