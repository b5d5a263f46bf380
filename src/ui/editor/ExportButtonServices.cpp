#include "ui/editor/ExportButtonServices.h"

#include "account/AuthService.h"
#include "account/AuthViewModel.h"
#include "base/Clock.h"
#include "base/NotificationCenter.h"
#include "base/UserDefaults.h"
#include "shell/WindowManager.h"
#include "ui/editor/FileSavePanel.h"

namespace daderuz::ui {

ExportButtonServices ExportButtonServices::shared()
{
    ExportButtonServices s;
    s.authService = &account::AuthService::shared();
    s.authViewModel = &account::AuthViewModel::shared();
    s.openLoginWindow = [] { shell::WindowManager::shared().openLoginWindow(); };
    s.saveDialog = &SaveFileDialog::platform();
    s.defaults = &base::UserDefaults::standard();
    s.notifications = &base::NotificationCenter::defaultCenter();
    s.clock = &base::processClock();
    s.wallClock = [] { return std::chrono::system_clock::now(); };
    return s;
}

} // namespace daderuz::ui
