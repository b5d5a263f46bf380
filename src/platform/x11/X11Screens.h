// Screens on an X server: RandR monitors (RandR 1.5) or active outputs
// (RandR 1.2 to 1.4), the EWMH work area for the visible frames, and Qt's
// device pixel ratio for the scale factor.
//
// Global coordinates follow Qt on X11: a display's origin stays in device
// pixels, its size is divided by its scale factor. The EWMH work area is one
// rectangle for the whole desktop, so a panel on one monitor of several shows
// only where it lies inside that rectangle.
//
// Thread-safe: one connection of its own, guarded by a mutex. The scale
// factors are read from Qt on the main thread and remembered for other threads.
#pragma once

#include "platform/Screens.h"

#include <map>
#include <mutex>

namespace daderuz::platform {

namespace x11 {
class XcbConnection;
struct RandrDisplay;
}

class X11Screens : public Screens {
public:
    X11Screens();
    ~X11Screens() override;

    [[nodiscard]] std::vector<ScreenInfo> screens() const override;

protected:
    [[nodiscard]] QRectF primaryGlobalRect() const override;

private:
    struct Snapshot {
        std::vector<ScreenInfo> screens;
        QRectF primaryGlobal;
    };
    [[nodiscard]] Snapshot snapshot() const;
    [[nodiscard]] std::vector<x11::RandrDisplay> readDisplays() const; // m_mutex held
    [[nodiscard]] std::optional<QRect> readWorkArea() const;   // m_mutex held
    [[nodiscard]] double scaleFor(const QString& name) const;  // m_mutex held

    mutable std::mutex m_mutex;
    mutable std::unique_ptr<x11::XcbConnection> m_conn; // guarded by m_mutex
    mutable std::map<QString, double> m_scales;         // guarded by m_mutex
};

} // namespace daderuz::platform
