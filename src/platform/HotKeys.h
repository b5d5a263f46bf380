// System-wide hot keys: a key combination that reaches us whichever window
// has the keyboard focus.
//
// Lifecycle: the shell makes one HotKeys with makeHotKeys() at launch and
// keeps it for the life of the process. registerHotKey() takes the
// combination from the desktop (on X11 a passive key grab on every root
// window, also with NumLock and CapsLock on); from then on each press of it
// runs the handler on the main thread. Holding the key down runs it once:
// auto-repeat is dropped. The keystrokes of a registered combination belong
// to its handler: the InputListener leaves them out (see there) from the
// registration until unregisterHotKey(). unregisterHotKey() gives the combination back; a
// handler is never called after its unregisterHotKey() returned on the main
// thread, nor after the HotKeys is destroyed.
//
// Failure: a combination another client holds already, a key this keyboard
// does not have, or no X server gives an error value (domain "HotKeys") and
// changes nothing; the caller reports it and goes on.
//
// Thread-safe; handlers run on the main thread (a QCoreApplication must run).
#pragma once

#include "base/Result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace daderuz::platform {

// Modifier keys of a combination, as flags.
enum KeyModifier : unsigned {
    kModNone = 0,
    kModShift = 1u << 0,
    kModControl = 1u << 1,
    kModAlt = 1u << 2,
    kModSuper = 1u << 3,
};

// A key named by its X key symbol (the unshifted one: XK_a, not XK_A) and the
// modifiers held with it.
struct KeyCombination {
    uint32_t keysym = 0;
    unsigned modifiers = kModNone;

    friend bool operator==(const KeyCombination&, const KeyCombination&) = default;
};

class HotKeys {
public:
    using Handler = std::function<void()>;

    // Error codes of the domain "HotKeys".
    enum ErrorCode : int {
        kUnavailable = 1,   // no X server, or the connection broke
        kUnknownKey = 2,    // the keyboard has no key for the key symbol
        kAlreadyTaken = 3,  // another client grabbed the combination (BadAccess)
        kGrabFailed = 4,    // any other refusal of the server
    };

    virtual ~HotKeys() = default;

    // Takes the combination; on success returns an id for unregisterHotKey().
    [[nodiscard]] virtual base::Result<int> registerHotKey(const KeyCombination& combination, Handler handler) = 0;

    // Gives the combination back. An unknown id is ignored.
    virtual void unregisterHotKey(int id) = 0;
};

// Hot keys on the X server named by `displayName` (empty: $DISPLAY). When no
// server answers, every registration fails with kUnavailable.
[[nodiscard]] std::unique_ptr<HotKeys> makeHotKeys(const std::string& displayName = {});

} // namespace daderuz::platform
