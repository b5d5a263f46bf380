// Test double of Screens: displays with the geometry a test gives them.
//
// The primary display (the one marked isPrimary, else the first) anchors the
// conversion: its top-left corner is the global origin, as on an X server
// whose primary monitor sits at (0, 0). By default one 1920 x 1080 display,
// id kFallbackDisplayId, whose visible frame equals its frame.
//
// Thread-safe.
#pragma once

#include "platform/Screens.h"

#include <mutex>

namespace daderuz::platform {

class SyntheticScreens : public Screens {
public:
    SyntheticScreens();
    explicit SyntheticScreens(std::vector<ScreenInfo> screens);

    void setScreens(std::vector<ScreenInfo> screens);
    [[nodiscard]] std::vector<ScreenInfo> screens() const override;

protected:
    [[nodiscard]] QRectF primaryGlobalRect() const override;

private:
    mutable std::mutex m_mutex;
    std::vector<ScreenInfo> m_screens; // primary first; guarded by m_mutex
};

} // namespace daderuz::platform
