// The cursor the window system shows now, standing where the current system
// cursor stood: its image, hot spot and name.
//
// The X11 backend follows the server's cursor-change notices on a thread of
// its own and keeps the last cursor it could read, so current() is a cheap
// read of that copy. When the server refuses the image (BadAccess, for
// instance after the client that set the cursor has gone), the last cursor
// is kept. Animated cursors show as a stream of changes, one per frame; the
// source reports them frame by frame and marks each frame with the image of
// the animation's first frame (see `CursorImage`), so a caller that names
// cursors by their image names an animation once.
//
// Lifecycle: start() once; stop() joins the thread (idempotent).
// Thread-safe: current() may be called from any thread.
#pragma once

#include "base/Result.h"
#include "platform/CursorImage.h"

#include <memory>

namespace daderuz::platform {

class CursorSource {
public:
    static constexpr const char* kErrorDomain = "CursorSource";

    virtual ~CursorSource();

    [[nodiscard]] virtual base::VoidResult start() = 0;
    virtual void stop() = 0;

    // The cursor shown now; null before the first cursor could be read.
    [[nodiscard]] virtual std::shared_ptr<const CursorImage> current() const = 0;
    // Blocks until current() reflects every cursor change the window system
    // made before this call (one round trip), so an input event delivered
    // before the call is paired with the cursor of its own moment, not the
    // one before. Any thread; nothing for sources without a server.
    virtual void sync() {}
};

// The X11 backend, or the scripted double when DADERUZ_PLATFORM=null.
[[nodiscard]] std::unique_ptr<CursorSource> makeCursorSource();

} // namespace daderuz::platform
