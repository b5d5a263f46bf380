/*
 * Routes messages to the user by falling through three ways. tellUser posts to ServiceNotices when
 * the desktop notification service is available. Otherwise tellInApplication tries the tray
 * balloon, and failing that tellInWindow opens or extends one window per title. ServiceNotices
 * gathers a title's messages for kTogetherMs and sends them as one notice that replaces the
 * standing one. When the service answers with no id, the lines it never showed go on to
 * tellInApplication.
 */
#include "app/UserMessage.h"

#include "app/MenuManager.h"
#include "platform/DesktopNotifications.h"
#include "project/LanguageManager.h"
#include "record/RecordEngine.h"
#include "ui/common/Dialogs.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <map>

namespace daderuz::app {

namespace {

// Separates messages joined in one window or one notice.
const QString kParagraph = QStringLiteral("\n\n");

// `quiet`: shown without taking the keyboard.
QMessageBox* openMessageWindow(MessageKind kind, const QString& title, const QString& text, const QString& details,
                               bool quiet)
{
    // No window owns it; it blocks none (ui/common/Dialogs.h).
    QMessageBox* message = ui::dialogs::message(
        nullptr,
        {.icon = kind == MessageKind::warning ? QMessageBox::Warning : QMessageBox::Information,
         .title = title,
         .text = text,
         .details = details},
        ui::dialogs::Blocking::nothing);
    // A quiet window shows without being activated and refuses focus, so typing elsewhere goes on.
    if (quiet) {
        message->setAttribute(Qt::WA_ShowWithoutActivating);
        message->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    }
    ui::dialogs::open(message);
    return message;
}

// The one window of a title's messages, while it is open.
QMessageBox* tellInWindow(MessageKind kind, const QString& title, const QString& text)
{
    // Keyed by title. The QPointer turns null once a window is deleted, so a dismissed title gets
    // a new window; entries are never erased.
    static std::map<QString, QPointer<QMessageBox>> windows;
    QPointer<QMessageBox>& window = windows[title];
    // A visible window of the same title gets the new text after a blank line. A warning turns an
    // information icon into a warning icon, never the reverse.
    if (window && window->isVisible()) {
        window->setText(window->text() + kParagraph + text);
        if (kind == MessageKind::warning)
            window->setIcon(QMessageBox::Warning);
        return window;
    }
    // Quiet exactly while a recording runs.
    window = openMessageWindow(kind, title, text, {}, record::RecordEngine::shared().isRecording());
    return window;
}

// The application's own ways: the status item's balloon, else a window.
QMessageBox* tellInApplication(MessageKind kind, const QString& title, const QString& text)
{
    // True means the balloon took the message, so there is no window to return.
    if (MenuManager::shared().showInBalloon(title, text, kind == MessageKind::warning))
        return nullptr;
    return tellInWindow(kind, title, text);
}

// The notices of the desktop's notification service, one per title while it
// stands (UserMessage.h).
class ServiceNotices final : public QObject {
public:
    static ServiceNotices& shared()
    {
        // Recreated if the instance is ever deleted; it is parented to the application.
        static QPointer<ServiceNotices> notices;
        if (!notices)
            notices = new ServiceNotices(QCoreApplication::instance());
        return *notices;
    }

    void post(MessageKind kind, const QString& title, const QString& text)
    {
        // Lines pile up per title and the warning flag only ever turns on. Only the first post of
        // a gathering starts the timer. For example, posts at 0, 100 and 240 ms all go out
        // together when the timer fires at 250 ms.
        Notice& notice = m_notices[title];
        notice.lines << text;
        notice.warning = notice.warning || kind == MessageKind::warning;
        if (!std::exchange(notice.gathering, true))
            QTimer::singleShot(kTogetherMs, this, [this, title] {
                m_notices[title].gathering = false;
                send(title);
            });
    }

private:
    // `lines` holds the messages not yet known to be seen. `shown` counts the leading lines that
    // the standing notice shows.
    struct Notice {
        QStringList lines;
        qsizetype shown = 0; // the lines the service shows
        uint32_t id = 0;     // the service's notice, while it stands
        bool warning = false;
        bool gathering = false;
        // A request is out; send() waits for its answer before sending again.
        bool sending = false;
    };

    explicit ServiceNotices(QObject* parent) : QObject(parent)
    {
        // The handler holds a QPointer, so a close reported after this object is gone does
        // nothing.
        platform::DesktopNotifications::shared().setClosedHandler([notices = QPointer(this)](uint32_t id) {
            if (notices)
                notices->closed(id);
        });
    }

    void send(const QString& title)
    {
        Notice& notice = m_notices[title];
        // Nothing is sent while a request is out, while gathering, or when the standing notice
        // already shows every line.
        if (notice.sending || notice.gathering || notice.shown == notice.lines.size())
            return;
        notice.sending = true;
        // The count sent is captured so that shown() records exactly those lines. For example, if
        // 2 lines are sent and a third arrives before the answer, shown becomes 2 and the
        // follow-up send carries all 3.
        const qsizetype sending = notice.lines.size();
        // `.replaces` passes the standing notice's id, which is 0 once none stands.
        platform::DesktopNotifications::shared().show(
            {.title = title, .lines = notice.lines, .warning = notice.warning, .replaces = notice.id},
            [notices = QPointer(this), title, sending](uint32_t id) {
                if (notices)
                    notices->shown(title, sending, id);
            });
    }

    void shown(const QString& title, qsizetype sent, uint32_t id)
    {
        Notice& notice = m_notices[title];
        notice.sending = false;
        // The service showed nothing. The entry is erased before falling back, so the next post
        // starts a fresh notice. Only the lines past `shown` are told the application's way.
        if (id == 0) {
            // What the service did not show, the application's way.
            const QStringList left = notice.lines.mid(notice.shown);
            const bool warning = notice.warning;
            m_notices.erase(title);
            if (!left.isEmpty())
                (void)tellInApplication(warning ? MessageKind::warning : MessageKind::information, title,
                                        left.join(kParagraph));
            return;
        }
        notice.id = id;
        notice.shown = sent;
        // Sends again for any lines that arrived while the request was out.
        send(title); // those that came meanwhile
    }

    // Taken down (expired or dismissed): what it showed has been seen, and
    // the next message opens a new notice.
    void closed(uint32_t id)
    {
        // The first title whose notice has this id is trimmed to the lines it never showed. It is
        // skipped while a request is out, and erased once nothing is left.
        for (auto it = m_notices.begin(); it != m_notices.end(); ++it) {
            Notice& notice = it->second;
            if (notice.id != id || notice.sending)
                continue;
            notice.lines = notice.lines.mid(notice.shown);
            notice.shown = 0;
            notice.id = 0;
            if (notice.lines.isEmpty())
                m_notices.erase(it);
            return;
        }
    }

    std::map<QString, Notice> m_notices;
};

} // namespace

QMessageBox* showMessageWindow(MessageKind kind, const QString& title, const QString& text, const QString& details)
{
    return openMessageWindow(kind, title, text, details, false);
}

// Null whenever the service or the balloon takes the message.
QMessageBox* tellUser(MessageKind kind, const QString& title, const QString& text)
{
    if (platform::DesktopNotifications::shared().available()) {
        ServiceNotices::shared().post(kind, title, text);
        return nullptr;
    }
    return tellInApplication(kind, title, text);
}

// Information under the recording warning title: the localized notice, a newline, then the
// archive's location.
QMessageBox* tellRecovered(const QString& where)
{
    return tellUser(MessageKind::information, project::localized(QStringLiteral("recording_warning_title")),
                    project::localized(QStringLiteral("recording_recovered")) + QStringLiteral("\n") + where);
}

} // namespace daderuz::app
