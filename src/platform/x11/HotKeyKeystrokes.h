// Leaves the keystrokes of this process's own hot keys out of a stream of key
// events: on a desktop where a registered hot key's keystroke goes to its
// handler alone, the recording never sees it; on X11 the raw events still
// show it, so the input listener filters them here.
//
// A hot key is a key pressed while exactly its modifiers are held (CapsLock
// and NumLock aside, as the grab takes them in every state). Its key's press
// and release are dropped, and so are the presses and releases of the
// modifiers held for it. Whether a modifier's press belongs to a hot key is
// known only later, so events are held back from a modifier's press until
// something decides:
//   - a key that is no modifier is pressed: when it makes a hot key with the
//     modifiers held, the held-back presses of those modifiers are dropped
//     (their releases will be too); otherwise everything held back is kept;
//   - every held-back modifier was released: no hot key can take it any more,
//     everything held back is kept.
// Kept events come out in the order they came in, with their own time stamps
// and text. A key whose press was dropped has its release (and any repeated
// press) dropped too; every other key comes through as it came, but for a
// release of a key that is not down (the raw events pass on the second
// release some clients' fake keys make, as xdotool's modifiers do; no window
// sees it, and it is no keystroke).
//
// Not thread-safe: the listener's thread owns it.
#pragma once

#include "platform/InputListener.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <vector>

namespace daderuz::platform::x11 {

class HotKeyKeystrokes {
public:
    // Whether `keyCode` pressed with exactly `modifiers` (lock bits left out)
    // is one of our hot keys now; asked at each press of a key that is no
    // modifier, so a hot key assigned anew counts from its next press.
    using IsHotKey = std::function<bool(uint32_t keyCode, uint16_t modifiers)>;

    // `modifierOf`: the modifier bits each key code sets while held (the
    // server's modifier mapping); `lockBits`: CapsLock's and NumLock's bits,
    // which count for no hot key (their keys count as ordinary keys).
    HotKeyKeystrokes(const std::array<uint16_t, 256>& modifierOf, uint16_t lockBits, IsHotKey isHotKey);

    // Keys already down when the stream begins: their modifiers count, and
    // when a hot key takes them their releases are dropped.
    void setHeld(std::span<const uint32_t> keyCodes);

    // Takes the next key event (keyDown or keyUp); returns the events it
    // decided, oldest first (none while it holds them back).
    [[nodiscard]] std::vector<InputEvent> take(const InputEvent& event);

    // Events held back, not decided yet (dropped when the stream ends).
    [[nodiscard]] size_t heldBack() const { return m_heldBack.size(); }

private:
    // What becomes of a key that is down.
    enum class Fate {
        before,    // down when the stream began
        heldBack,  // its press waits in m_heldBack
        kept,      // its press went out
        dropped,   // its press belonged to a hot key: its release goes too
    };

    [[nodiscard]] bool isModifier(uint32_t keyCode) const;
    [[nodiscard]] uint16_t heldModifiers() const;
    std::vector<InputEvent> keepHeldBack();
    std::vector<InputEvent> takePress(const InputEvent& event);
    std::vector<InputEvent> takeRelease(const InputEvent& event);

    std::array<uint16_t, 256> m_modifierOf;
    uint16_t m_lockBits;
    IsHotKey m_isHotKey;
    std::map<uint32_t, Fate> m_down;
    std::vector<InputEvent> m_heldBack;
};

} // namespace daderuz::platform::x11
