// An invisible window over an area of the screen that takes the pointer's
// presses, drags and releases there, so that an overlay that cannot be
// translucent (no compositing manager: it is shaped to its border and
// handles) still receives them over its whole area instead of the window
// beneath. Nothing is drawn: the screen stays as it is.
//
// The catcher stays above ordinary windows; `setHoles` leaves areas (the
// overlay's own control strip) to the windows there. While inactive it is
// unmapped and every press reaches the windows beneath.
//
// Events are delivered on the catcher's own thread, in order, in root-window
// pixels. Lifecycle: start() once; stop() joins the thread (idempotent, also
// from the destructor). setHoles() and setActive() from any thread.
#pragma once

#include "base/Result.h"

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace daderuz::platform {

struct CaughtPointerEvent {
    enum class Kind { press, move, release };
    Kind kind = Kind::move;
    QPoint root;     // root-window pixels
    int button = 0;  // press and release: the X button number (1 = left)
    bool leftHeld = false;
};

class PointerCatcher {
public:
    using Handler = std::function<void(const CaughtPointerEvent&)>;
    static constexpr const char* kErrorDomain = "PointerCatcher";

    virtual ~PointerCatcher();

    // Covers `area` (root-window pixels), active, and starts delivering.
    [[nodiscard]] virtual base::VoidResult start(QRect area, Handler onEvent) = 0;
    virtual void stop() = 0;
    // Areas (root-window pixels) whose presses go to the windows there.
    virtual void setHoles(const std::vector<QRect>& holes) = 0;
    virtual void setActive(bool active) = 0;
    // The window-system identifier of the catcher (0 before start()).
    [[nodiscard]] virtual uint32_t windowId() const = 0;
};

// The X11 backend (an InputOnly window), or none under DADERUZ_PLATFORM=null.
[[nodiscard]] std::unique_ptr<PointerCatcher> makePointerCatcher();

} // namespace daderuz::platform
