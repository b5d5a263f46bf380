// Backend choice of the notification service: D-Bus, or the double without a
// service under DADERUZ_PLATFORM=null.
#include "platform/DesktopNotifications.h"

#include "platform/Backend.h"
#include "platform/dbus/DbusNotifications.h"
#include "platform/null/NoNotifications.h"

#include <memory>

namespace daderuz::platform {

DesktopNotifications::~DesktopNotifications() = default;

DesktopNotifications& DesktopNotifications::shared()
{
    static const std::unique_ptr<DesktopNotifications> service =
        selectedBackend() == Backend::null ? std::unique_ptr<DesktopNotifications>(std::make_unique<null::NoNotifications>())
                                           : std::make_unique<dbus::DbusNotifications>();
    return *service;
}

} // namespace daderuz::platform
