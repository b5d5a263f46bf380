// The desktop's notification service over D-Bus, the freedesktop way: the
// Notify method of org.freedesktop.Notifications on the session bus, called
// without waiting (DesktopNotifications.h). Its text is plain: where the
// service reads markup in a notice's body (its "body-markup" capability, asked
// before each notice), the text is escaped so that a file name or a reason
// from outside cannot restyle it.
//
// Main thread only.
#pragma once

#include "platform/DesktopNotifications.h"

#include <QObject>

namespace daderuz::platform::dbus {

class DbusNotifications final : public QObject, public DesktopNotifications {
    Q_OBJECT
public:
    [[nodiscard]] bool available() override;
    void show(const Notice& notice, Shown shown) override;

private slots:
    void notificationClosed(uint id, uint reason);

private:
    void send(const Notice& notice, bool markup, const Shown& shown);
    bool m_listening = false;
};

} // namespace daderuz::platform::dbus
