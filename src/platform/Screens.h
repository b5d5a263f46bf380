// The displays of the desktop, as the window registry, the recording controls
// and the capture need them.
//
// Coordinates: frames are in points with the origin at the bottom-left corner
// of the primary display and y growing upwards (the convention of the model);
// toGlobal()/fromGlobal() convert to and from the window system's global
// coordinates (Qt's logical pixels, origin top-left, y down). A display id is
// a 32-bit number: the RandR output id (for a RandR monitor without outputs,
// its name atom), or kFallbackDisplayId when the server has no RandR.
//
// Lifecycle: Screens::shared() picks the backend on first use (x11, or the
// synthetic double under DADERUZ_PLATFORM=null); tests may install another
// instance with setShared(). Each query reads the current state, so plugging a
// monitor in is seen by the next call. With no X server the x11 backend
// answers with no screens.
//
// Thread-safe, except setShared() (main thread, before other threads use it).
#pragma once

#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace daderuz::platform {

using DisplayId = uint32_t;

inline constexpr DisplayId kFallbackDisplayId = 1;

struct ScreenInfo {
    DisplayId displayId = 0;
    QString name;         // the output's or monitor's name ("HDMI-1"); Qt's QScreen::name()
    QRectF frame;         // points, y up from the primary display's bottom-left corner
    QRectF visibleFrame;  // the frame without panels and docks (the desktop's work area)
    double scaleFactor = 1.0;
    bool isPrimary = false;

    friend bool operator==(const ScreenInfo&, const ScreenInfo&) = default;
};

class Screens {
public:
    virtual ~Screens();

    static Screens& shared();
    // Replaces the shared instance (tests); null restores the backend's.
    static void setShared(std::shared_ptr<Screens> screens);

    // Every display, the primary first, then the system's order.
    [[nodiscard]] virtual std::vector<ScreenInfo> screens() const = 0;

    // The primary display (the first of screens()); none without displays.
    [[nodiscard]] std::optional<ScreenInfo> mainScreen() const;
    // The primary display's id, kFallbackDisplayId without displays.
    [[nodiscard]] DisplayId mainDisplayId() const;
    [[nodiscard]] std::optional<ScreenInfo> screenWithId(DisplayId id) const;
    // The display holding the largest part of a frame (points); none when the
    // frame lies on no display.
    [[nodiscard]] std::optional<ScreenInfo> screenForFrame(const QRectF& frame) const;

    // Frame (points, y up) <-> global window-system rectangle (y down).
    [[nodiscard]] QRectF toGlobal(const QRectF& frame) const;
    [[nodiscard]] QRectF fromGlobal(const QRectF& global) const;

protected:
    // The primary display's rectangle in global coordinates: the anchor of
    // the conversion. Empty without displays.
    [[nodiscard]] virtual QRectF primaryGlobalRect() const = 0;

    [[nodiscard]] static QRectF frameFromGlobal(const QRectF& global, const QRectF& primaryGlobal);
};

} // namespace daderuz::platform
