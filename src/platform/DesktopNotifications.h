// The desktop's notification service (org.freedesktop.Notifications on the
// session bus): where the application's notices go when the desktop has one.
// A notice shown there takes no window's keyboard.
//
// Lifecycle: shared() picks the D-Bus backend, or under DADERUZ_PLATFORM=null
// the double, which has no service. available() asks the session bus (not the
// service) whether a service owns the name or can be started for it, waiting
// at most kBusAnswerLimitMs. show() sends a notice and returns at once:
// `shown` is called later with the notice's id, or with 0 when the service
// refused it or did not answer within kServiceAnswerLimitMs (the caller then
// tells the user another way). A notice shown with the id of one still shown
// replaces it. The closed handler hears of every notice of ours the service
// took down (it expired, or the user dismissed it).
//
// Main thread only; the callbacks run on the main thread.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace daderuz::platform {

class DesktopNotifications {
public:
    static constexpr int kBusAnswerLimitMs = 1000;
    static constexpr int kServiceAnswerLimitMs = 5000;

    struct Notice {
        QString title;
        QStringList lines; // plain text, one paragraph each
        bool warning = true;
        uint32_t replaces = 0; // the id of a notice of ours it takes the place of; 0: none
    };
    using Shown = std::function<void(uint32_t id)>;
    using Closed = std::function<void(uint32_t id)>;

    virtual ~DesktopNotifications();
    static DesktopNotifications& shared();

    [[nodiscard]] virtual bool available() = 0;
    virtual void show(const Notice& notice, Shown shown) = 0;
    void setClosedHandler(Closed closed) { m_closed = std::move(closed); }

protected:
    void closed(uint32_t id) const
    {
        if (m_closed)
            m_closed(id);
    }

private:
    Closed m_closed;
};

} // namespace daderuz::platform
