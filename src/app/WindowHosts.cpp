/*
 * Implements the libraries' host interfaces over the shared window registry and installs them all
 * together. The capture environment answers window lookups, displays and the window numbers to
 * leave out. The camera preview host places the preview on the main window's display. The
 * permission host leaves the permission window once everything is granted. The account navigation
 * picks the window that follows a login or a sign-out. captureEnvironment and permissionHost can
 * also be used on their own.
 */
#include "app/WindowHosts.h"

#include "account/LoginNavigation.h"
#include "app/MicrophoneAlert.h"
#include "app/RecordingHost.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "platform/Screens.h"
#include "platform/WindowSystem.h"
#include "record/CameraManager.h"
#include "record/CaptureEnvironment.h"
#include "record/PermissionManager.h"
#include "shell/WindowIdentifiers.h"
#include "shell/WindowManager.h"

#include <QWidget>

#include <memory>

namespace daderuz::app {

namespace {

namespace ids = shell::windows;

// Window identifiers are Latin-1 C strings.
QString id(const char* identifier) { return QString::fromLatin1(identifier); }

shell::WindowManager& windows() { return shell::WindowManager::shared(); }

// The registry's windows and the screens.
class ApplicationCaptureEnvironment final : public record::CaptureEnvironment {
public:
    bool hasWindow(const QString& identifier) const override { return windows().window(identifier) != nullptr; }
    // Returns nullopt when the window is not registered or lies on no known screen.
    std::optional<uint32_t> displayIDOfWindow(const QString& identifier) const override
    {
        const QWidget* window = windows().window(identifier);
        if (!window)
            return std::nullopt;
        const auto screen = platform::WindowSystem::screenOf(window);
        return screen ? std::optional<uint32_t>(screen->displayId) : std::nullopt;
    }
    // The registry's blocked windows are the numbers a capture leaves out.
    std::vector<uint64_t> excludedWindowNumbers() const override { return windows().blockedWindowNumbers(); }
    std::vector<record::DisplayGeometry> displays() const override { return record::screenDisplays(); }
};

// The preview floats on the display of the main window, when there is one.
class ApplicationCameraPreview final : public record::CameraPreviewHost {
public:
    void showCameraPreview(const platform::CameraDevice& device) override
    {
        // With no main window the display stays empty and is passed on as is.
        std::optional<platform::DisplayId> display;
        if (windows().window(id(ids::kMain)))
            display = windows().displayIDForWindow(id(ids::kMain));
        windows().showCameraPreview(device, display);
    }
    void closeCameraPreview() override
    {
        // As in RecordingHost, the session is stopped before the window closes.
        windows().stopPreviewSession();
        windows().closeWindow(id(ids::kCameraPreview));
    }
};

// A shown permission window gives way to the main window (made when there is
// none yet).
class ApplicationPermissionHost final : public record::PermissionHost {
public:
    explicit ApplicationPermissionHost(shell::WindowManager& windows) : m_windows(windows) {}

    // Does nothing unless the permission window is visible. A hidden main window is shown, raised
    // and activated, and a visible one is left alone. With no main window, kShowMainWindow is
    // posted instead.
    void requiredPermissionsGranted() override
    {
        QWidget* permission = m_windows.window(id(ids::kPermission));
        if (!permission || !permission->isVisible())
            return;
        permission->close();
        if (QWidget* main = m_windows.window(id(ids::kMain))) {
            if (!main->isVisible()) {
                main->show();
                main->raise();
                main->activateWindow();
            }
            return;
        }
        base::NotificationCenter::defaultCenter().post(base::notifications::kShowMainWindow);
    }

private:
    // Held by reference, so the registry must outlive this host.
    shell::WindowManager& m_windows;
};

// After a login: the main window when screen recording and accessibility are
// both granted (screen recording read first), else the permission window.
// After a sign-out: the settings and the main window go, the login opens.
class ApplicationAccountNavigation final : public account::AccountNavigation {
public:
    void loginFinished() override
    {
        windows().closeWindow(id(ids::kLogin));
        const record::PermissionManager& permissions = record::PermissionManager::shared();
        // Read on its own line so that screen recording is checked first. Accessibility is then
        // read only when screen recording is granted, because of the short-circuit `&&`.
        const bool screen = permissions.screenRecordingGranted();
        if (screen && permissions.accessibilityGranted())
            windows().openMainWindow();
        else
            windows().openPermissionWindow();
    }
    void signedOut() override
    {
        windows().closeWindow(id(ids::kSettings));
        windows().closeWindow(id(ids::kMain));
    }
    void showLogin() override { windows().openLoginWindow(); }
};

} // namespace

// Each call makes a new environment; it holds no state of its own.
std::shared_ptr<record::CaptureEnvironment> WindowHosts::captureEnvironment()
{
    return std::make_shared<ApplicationCaptureEnvironment>();
}

std::shared_ptr<record::PermissionHost> WindowHosts::permissionHost(shell::WindowManager& registry)
{
    return std::make_shared<ApplicationPermissionHost>(registry);
}

void WindowHosts::install()
{
    RecordingHost::install();
    record::CaptureEnvironment::setApplicationDefault(captureEnvironment());
    record::CameraManager::setPreviewHost(std::make_shared<ApplicationCameraPreview>());
    record::PermissionManager::setHost(permissionHost(windows()));
    // The returned box is not kept here.
    record::SCContext::setMicrophoneAlertHost([](const record::SCContext::MicrophoneAlert& alert) {
        showMicrophoneAlert(alert);
    });
    account::AccountNavigation::install(std::make_shared<ApplicationAccountNavigation>());
}

} // namespace daderuz::app
