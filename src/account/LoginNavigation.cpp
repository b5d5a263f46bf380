#include "account/LoginNavigation.h"

#include "record/PermissionManager.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"

namespace daderuz::account {

void leaveLoginWindow()
{
    shell::WindowManager& windows = shell::WindowManager::shared();
    windows.closeWindow(QString::fromLatin1(shell::windows::kLogin));
    const record::PermissionManager& permissions = record::PermissionManager::shared();
    const bool screen = permissions.screenRecordingGranted();
    if (screen && permissions.accessibilityGranted())
        windows.openMainWindow();
    else
        windows.openPermissionWindow();
}

} // namespace daderuz::account
