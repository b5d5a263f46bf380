// What capture preparation and the display list read of the rest of the
// application: the displays with their geometry in the model's points, the
// display that holds a registered window, and the windows the capture leaves
// out. The application installs its own at start-up (setApplicationDefault:
// app/ answers over the window registry); without it the screens are listed
// and no window is known. Tests install one with synthetic geometry
// (setShared: multi-display and scale-2 cases Xvfb cannot show).
//
// Lifecycle: shared() gives the environment set by setShared(), else the
// application's default (both main thread, before capture starts); the window
// questions are asked on the main thread only, the display list on any
// thread.
#pragma once

#include <QRectF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace daderuz::record {

struct DisplayGeometry {
    uint32_t displayID = 0;
    QRectF frame; // points, y up from the bottom-left corner of the primary display
    double scaleFactor = 1.0;
    bool isPrimary = false;
};

class CaptureEnvironment {
public:
    virtual ~CaptureEnvironment() = default;

    static CaptureEnvironment& shared();
    // Replaces the default for a while; null goes back to the default.
    static void setShared(std::shared_ptr<CaptureEnvironment> environment);
    // The environment used when none is set (the application's).
    static void setApplicationDefault(std::shared_ptr<CaptureEnvironment> environment);

    // Main thread only.
    [[nodiscard]] virtual bool hasWindow(const QString& identifier) const = 0;
    // The display showing the window registered under `identifier`; none when
    // there is no such window or it is on no display.
    [[nodiscard]] virtual std::optional<uint32_t> displayIDOfWindow(const QString& identifier) const = 0;
    // The window-system numbers of our own windows that capture leaves out.
    [[nodiscard]] virtual std::vector<uint64_t> excludedWindowNumbers() const = 0;

    // Every display, the primary first. Thread-safe.
    [[nodiscard]] virtual std::vector<DisplayGeometry> displays() const = 0;

    [[nodiscard]] std::optional<DisplayGeometry> display(uint32_t displayID) const;
    [[nodiscard]] std::optional<DisplayGeometry> mainDisplay() const;
};

// Every display of platform::Screens, the primary first. Thread-safe.
[[nodiscard]] std::vector<DisplayGeometry> screenDisplays();

} // namespace daderuz::record
