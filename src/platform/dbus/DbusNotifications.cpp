/*
 * Shows notices through the freedesktop notification service on the session bus and reports their
 * ids. available() asks the bus daemon, with blocking calls bounded by kBusAnswerLimitMs, whether
 * the service has an owner or can be activated. show() subscribes once to NotificationClosed, then
 * asks for the service's capabilities without waiting. That reply starts send(), whose own
 * asynchronous Notify reply reaches the Shown callback with the new id, or 0 on failure. Closed
 * notices are forwarded through closed().
 */
#include "platform/dbus/DbusNotifications.h"

#include "base/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace daderuz::platform::dbus {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr const char* kApplicationName = "Daderuz";
// Sent as a D-Bus byte, the type the urgency hint uses; 1 is the normal level.
constexpr unsigned char kNormalUrgency = 1;

QDBusMessage callService(const char* method)
{
    return QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                          QString::fromLatin1(kInterface), QString::fromLatin1(method));
}

// A question to the bus itself, answered by the bus daemon (never a service
// that may hang).
QDBusMessage askBus(QDBusConnection& bus, const char* method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QString::fromLatin1(method));
    call.setArguments(arguments);
    // Blocks the calling thread for at most kBusAnswerLimitMs. A timeout yields an error message,
    // which callers treat as a no.
    return bus.call(call, QDBus::Block, DesktopNotifications::kBusAnswerLimitMs);
}

// Calls `done` on the main thread with the reply to `call`, sent without waiting.
void callLater(QDBusConnection& bus, const QDBusMessage& call, QObject* context,
               std::function<void(const QDBusMessage&)> done)
{
    // The watcher is a child of context, so it is freed with context even when no reply comes.
    // kServiceAnswerLimitMs bounds the wait for the service.
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, DesktopNotifications::kServiceAnswerLimitMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [watcher, done = std::move(done)] {
                         // deleteLater defers the deletion, so the watcher and its reply stay
                         // valid while done runs.
                         watcher->deleteLater();
                         done(watcher->reply());
                     });
}

} // namespace

bool DbusNotifications::available()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QString service = QString::fromLatin1(kService);
    const QDBusMessage owned = askBus(bus, "NameHasOwner", {service});
    // An error reply, or an answer without arguments, reads as false and falls through to the
    // activation check.
    if (owned.type() == QDBusMessage::ReplyMessage && owned.arguments().value(0).toBool())
        return true;
    // One the bus starts on the first call (D-Bus activation).
    const QDBusMessage startable = askBus(bus, "ListActivatableNames", {});
    return startable.type() == QDBusMessage::ReplyMessage &&
           startable.arguments().value(0).toStringList().contains(service);
}

void DbusNotifications::show(const Notice& notice, Shown shown)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // Queued so that shown runs after show() returns, as it does on the asynchronous paths.
        QMetaObject::invokeMethod(this, [shown] { shown(0); }, Qt::QueuedConnection);
        return;
    }
    // A failed subscription leaves m_listening false, so the next show() tries again.
    if (!m_listening)
        m_listening = bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                  QString::fromLatin1(kInterface), QStringLiteral("NotificationClosed"), this,
                                  SLOT(notificationClosed(uint, uint)));
    callLater(bus, callService("GetCapabilities"), this, [this, notice, shown](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage) {
            LOGW("The notification service did not say what it shows: {}", reply.errorMessage().toStdString());
            shown(0);
            return;
        }
        // Capabilities are asked for again with every notice, so escaping follows whichever
        // service answered this time.
        send(notice, reply.arguments().value(0).toStringList().contains(QStringLiteral("body-markup")), shown);
    });
}

void DbusNotifications::send(const Notice& notice, bool markup, const Shown& shown)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Lines are separated by one blank line: lines "a" and "b" give "a\n\nb".
    const QString body = notice.lines.join(QStringLiteral("\n\n"));
    QDBusMessage call = callService("Notify");
    // Arguments in Notify's order: application name, id of the notice to replace, icon name,
    // summary, body, no actions, hints, and an expiry of -1.
    call.setArguments({QString::fromLatin1(kApplicationName), QVariant::fromValue(notice.replaces),
                       notice.warning ? QStringLiteral("dialog-warning") : QStringLiteral("dialog-information"),
                       notice.title, markup ? body.toHtmlEscaped() : body, QStringList(),
                       QVariantMap{{QStringLiteral("urgency"), QVariant::fromValue(kNormalUrgency)}},
                       -1 /* the service's own time */});
    callLater(bus, call, this, [shown](const QDBusMessage& reply) {
        const bool ok = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
        if (!ok)
            LOGW("The notification service did not show a notice: {}", reply.errorMessage().toStdString());
        // The new notice's id, or 0 when the call failed or answered nothing.
        shown(ok ? reply.arguments().front().toUInt() : 0);
    });
}

// Forwards only the id and drops the reason.
void DbusNotifications::notificationClosed(uint id, uint /*reason*/) { closed(id); }

} // namespace daderuz::platform::dbus
