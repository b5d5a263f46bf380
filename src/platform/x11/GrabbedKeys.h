// What the keyboard's modifiers are on an X server, and which key
// combinations this process's hot keys hold there: shared by the hot keys,
// which grab the combinations, and the input listener, which leaves their
// keystrokes out of the recorded stream (a registered hot key's keystroke
// belongs to its handler).
//
// Thread-safe: the table is guarded by a mutex of its own.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <string>

namespace daderuz::platform::x11 {

// The server's modifier mapping: the modifier bits (core state masks) each
// key code sets while held, and which of Mod1...Mod5 carry NumLock, Alt and
// Super.
struct ModifierMap {
    std::array<uint16_t, 256> ofKey{};
    uint16_t numLock = XCB_MOD_MASK_2;
    uint16_t alt = XCB_MOD_MASK_1;
    uint16_t super = XCB_MOD_MASK_4;

    // Read from the server; the defaults above where it does not answer.
    [[nodiscard]] static ModifierMap read(xcb_connection_t* connection);
    // The bits a hot key's grab takes in every state: CapsLock (Lock) and NumLock.
    [[nodiscard]] uint16_t lockBits() const { return static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLock); }
};

class GrabbedKeys {
public:
    // The server a display name ("" = $DISPLAY) leads to, as "host:number";
    // empty when the name cannot be read.
    [[nodiscard]] static std::string serverOf(const std::string& displayName);

    // Notes the grabs of one hot key (`owner`, `id`) on `server`: each key
    // code with the modifier bits held for it (lock bits left out).
    static void add(const std::string& server, const void* owner, int id, xcb_keycode_t keycode, uint16_t modifiers);
    // Forgets the grabs of one hot key, or with id < 0 all of `owner`'s.
    static void remove(const void* owner, int id = -1);
    // Whether a hot key of this process holds `keycode` with exactly
    // `modifiers` (lock bits left out) on `server`.
    [[nodiscard]] static bool contains(const std::string& server, uint32_t keycode, uint16_t modifiers);
};

} // namespace daderuz::platform::x11
