// The double of the desktop's notification service: a desktop without one,
// so that every notice takes the application's own way (tray, window).
#pragma once

#include "platform/DesktopNotifications.h"

namespace daderuz::platform::null {

class NoNotifications final : public DesktopNotifications {
public:
    [[nodiscard]] bool available() override { return false; }
    void show(const Notice&, Shown shown) override
    {
        if (shown)
            shown(0);
    }
};

} // namespace daderuz::platform::null
