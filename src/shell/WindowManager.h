// The window registry: the one place that makes the application's windows,
// keeps them under string identifiers (WindowIdentifiers.h), brings an open
// window forward instead of making a second, places windows on a chosen
// display, closes windows by identifier, lists the windows screen capture
// leaves out, and runs the camera preview panel's session.
//
// Ownership: the registry owns its windows. A window that leaves the registry
// is deleted once it is closed (at once when it is hidden already); a window
// that stays registered after the user closed it ("login", "settings") is
// only hidden and shown again by its factory. Windows of the identifiers in
// kAutoUnregisterIdentifiers get the registry as their delegate and leave the
// registry when they close, however they are closed.
//
// Views come from factories that the layers above register at start-up
// (setViewFactories); without them each window hosts an empty placeholder of
// its size. The camera preview's capture comes from a session factory
// (default: platform::CameraCapture::create).
//
// Placement uses the model's coordinates (platform::Screens): the "main
// screen" is the primary display.
//
// Main thread only. "VideoEditWindowOpened" is posted from the main queue.
#pragma once

#include "platform/CameraCapture.h"
#include "platform/Screens.h"
#include "project/ProjectInfo.h"
#include "shell/WindowDelegate.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace daderuz::shell {

class CameraPreviewView;

class WindowManager : public WindowDelegate {
    Q_OBJECT
public:
    using Path = std::filesystem::path;

    // Makers of the hosted views; each returns a new widget owned by the
    // caller (the registry parents it into its window).
    struct ViewFactories {
        std::function<QWidget*()> contentView;    // "main"
        std::function<QWidget*()> permissionView; // "permission"
        std::function<QWidget*()> loginView;      // "login"
        std::function<QWidget*()> settingsView;   // "settings"
        std::function<QWidget*(const QString& recordingTime)> recordingControlBar;
        // The description is the one read of the open, passed on so the
        // editor does not decode it again.
        std::function<QWidget*(const Path& projectDirectory, const std::optional<Path>& originalFile,
                               const base::Result<project::ProjectInfo>& description)>
            videoEditView;
        // Tells the user that a project could not be opened (the archive, or
        // the folder of a fresh recording, and the reason); an editor whose
        // making ran out of memory is refused through it.
        std::function<void(const Path& project, const std::string& reason)> openFailed;
        // A top-level window covering `screenFrame` (model coordinates) that
        // sets itself up; the registry only registers and shows it.
        std::function<QWidget*(const QRectF& screenFrame, double selectionWidth, double selectionHeight)>
            screenAreaSelector;
    };
    using PreviewSessionFactory =
        std::function<base::Result<std::unique_ptr<platform::CameraCapture>>(const platform::CameraDevice&)>;

    static WindowManager& shared();

    WindowManager();
    ~WindowManager() override;

    void setViewFactories(ViewFactories factories);
    void setPreviewSessionFactory(PreviewSessionFactory factory);
    // The application's start-up routing (login, main or permission window),
    // registered at start-up; the windows that hand back to it call
    // showStartWindow(). Without it nothing opens.
    void setStartWindowRouter(std::function<void()> router);
    void showStartWindow();

    // ---- registry ----
    void registerWindow(QWidget* window, const QString& identifier);
    void unregisterWindow(QWidget* window, const QString& identifier);
    void closeWindow(const QString& identifier);
    // The window registered under `identifier`, or null.
    [[nodiscard]] QWidget* window(const QString& identifier) const;
    // Every registered identifier, in the registry's order.
    [[nodiscard]] QStringList identifiers() const;
    // The window-system numbers of the windows capture must leave out.
    [[nodiscard]] std::vector<uint64_t> blockedWindowNumbers() const;
    // The display of the window registered under `identifier`, else of the
    // active, focused or first window, else the primary display.
    [[nodiscard]] platform::DisplayId displayIDForWindow(const std::optional<QString>& identifier = {}) const;

    // ---- catalogue ----
    void openMainWindow();
    void openPermissionWindow();
    void openLoginWindow();
    void openSettingsWindow();
    void openProjectWindow(const Path& projectDirectory, const std::optional<Path>& originalFile = {});
    void showCameraPreview(const platform::CameraDevice& device,
                           const std::optional<platform::DisplayId>& displayID = {});
    // The new control bar, made the key window and brought to the front, or
    // null (nothing changed) when one is registered.
    QWidget* showRecordingControlBar(const QString& recordingTime,
                                     const std::optional<platform::DisplayId>& displayID = {});
    void showAreaSelector(const platform::ScreenInfo& screen, double width, double height);
    void setAreaSelectorIgnoresMouseEvents(bool ignores);

    // ---- placement ----
    void updateWindowPosition(QWidget* window, const std::optional<platform::DisplayId>& displayID = {});
    void updateRecordingControlBarPosition(QWidget* window,
                                           const std::optional<platform::DisplayId>& displayID = {});
    void updateCameraPreviewWindowPosition(const std::optional<platform::DisplayId>& displayID = {});

    // ---- camera preview ----
    void setupPreviewSession(const platform::CameraDevice& device, QWidget* view);
    void stopPreviewSession();
    [[nodiscard]] platform::CameraCapture* previewSession() const { return m_previewSession.get(); }
    [[nodiscard]] CameraPreviewView* previewLayer() const;

    // ---- WindowDelegate ----
    void windowWillClose(QWidget* window) override;

private:
    QWidget* makeWindow(const QString& identifier, QSize size, Qt::WindowFlags flags);
    void host(QWidget* window, QWidget* view);
    [[nodiscard]] std::optional<platform::ScreenInfo> chooseScreen(const std::optional<platform::DisplayId>& id,
                                                                   const char* displayLine,
                                                                   const char* mainScreenLine) const;
    void centre(QWidget* window) const;
    // Shows, raises and, when asked or not active yet, activates.
    void bringForward(QWidget* window, bool activate);
    // Brings the window of `identifier` forward; false when none is open.
    bool bringForwardIfOpen(const QString& identifier, bool activate);
    // Titled, closable, with a transparent title bar, movable by its
    // background, white: the login and settings windows.
    QWidget* makeTitlelessWindow(const QString& identifier, QSize size, QWidget* view);
    void release(QWidget* window);
    void forget(QObject* window);

    ViewFactories m_factories;
    PreviewSessionFactory m_sessionFactory;
    std::function<void()> m_startWindowRouter;
    QMap<QString, QPointer<QWidget>> m_windows;   // the registry
    QHash<QObject*, QString> m_windowIdentifiers; // the reverse registry
    std::unique_ptr<platform::CameraCapture> m_previewSession;
    QPointer<CameraPreviewView> m_previewLayer;
};

} // namespace daderuz::shell
