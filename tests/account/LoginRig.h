// The account rig with what a login ends in: the window registry (placeholder
// windows, no views), scripted permissions, and a record of every
// "LoginSuccessNotification".
#pragma once

#include "AccountRig.h"

#include "account/UserInfo.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "platform/PermissionProbe.h"
#include "platform/null/ScriptedPermissionProbe.h"
#include "record/PermissionManager.h"
#include "shell/WindowManager.h"

#include <QWidget>

namespace daderuz::test {

// Installed once, before anything makes the permission manager.
inline platform::ScriptedPermissionProbe& scriptedPermissions()
{
    // The lambda runs only on the first call, because it initialises a function-local static. So
    // setShared happens once, and every later call returns that same probe. The flags tests write
    // through it are therefore the ones the shared permission probe reports.
    static std::shared_ptr<platform::ScriptedPermissionProbe> probe = [] {
        auto p = std::make_shared<platform::ScriptedPermissionProbe>();
        platform::PermissionProbe::setShared(p);
        return p;
    }();
    return *probe;
}

inline bool windowShown(const char* identifier)
{
    QWidget* w = shell::WindowManager::shared().window(QString::fromLatin1(identifier));
    // A window that is registered but hidden counts as not shown. A null from the registry also
    // gives false.
    return w && w->isVisible();
}

class LoginRig : public AccountRig {
public:
    LoginRig()
    {
        // The probe must be installed before setGrants makes the permission manager check
        // permissions. Both grants start on, and a test that wants one missing calls setGrants
        // again. Windows left by an earlier test are closed before the login window is opened.
        scriptedPermissions();
        setGrants(true, true);
        closeWindows();
        shell::WindowManager::shared().openLoginWindow();
        // PostingThread delivery appends to posted on whichever thread posts the notification.
        m_token = base::NotificationCenter::defaultCenter().addObserver(
            QString::fromLatin1(base::notifications::kLoginSuccessNotification),
            base::NotificationCenter::Delivery::PostingThread,
            [this](const base::Notification& n) { posted.push_back(n.userInfo); });
    }
    ~LoginRig() { closeWindows(); }

    void setGrants(bool screen, bool accessibility)
    {
        scriptedPermissions().screenCapture = screen;
        scriptedPermissions().accessibility = accessibility;
        // Both flags are written first, then the manager is asked to check again, so it sees the
        // pair together.
        record::PermissionManager::shared().checkPermissions();
    }

    static void closeWindows()
    {
        for (const char* id : {"main", "permission", "login"})
            shell::WindowManager::shared().closeWindow(QString::fromLatin1(id));
        // Drains events so the closings have taken effect before the caller goes on.
        drainEvents();
    }

    // The userInfo map of each login-success notification, in the order they were posted.
    std::vector<QVariantMap> posted;

private:
    base::NotificationCenter::Token m_token;
};

} // namespace daderuz::test
