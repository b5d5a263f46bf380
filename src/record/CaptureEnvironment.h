// What capture preparation and the display list read of the rest of the
// application: the displays with their geometry in the model's points, the
// display that holds a registered window, and the windows the capture leaves
// out. The application's environment reads the window registry
// (shell::WindowManager) and platform::Screens; tests install one with
// synthetic geometry (multi-display and scale-2 cases Xvfb cannot show).
//
// Lifecycle: shared() gives the installed environment (setShared, main thread,
// before capture starts); the window questions are asked on the main thread
// only, the display list on any thread.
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
    static void setShared(std::shared_ptr<CaptureEnvironment> environment);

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

} // namespace daderuz::record
