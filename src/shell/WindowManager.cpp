/*
 * Keeps the application's top-level windows in a registry keyed by identifier and builds each kind
 * of window in its catalogue, with its size, level, background and placement. Two maps are kept in
 * step: identifier to guarded window pointer, and window to identifier. Registering,
 * unregistering, forced closing and a window's destruction each update them. Windows with an
 * auto-unregister identifier get the manager as close delegate, so closing them by any path
 * removes them; closeWindow() removes the others itself. A hosted view whose factory is unset is
 * replaced by an empty widget, and the camera preview's capture session is stopped when that
 * window is unregistered or a new preview is shown.
 */
#include "shell/WindowManager.h"

#include "base/Log.h"
#include "base/UserDefaults.h"
#include "base/NotificationCenter.h"
#include "base/NotificationNames.h"
#include "platform/WindowSystem.h"
#include "project/LanguageManager.h"
#include "shell/CameraPreviewView.h"
#include "shell/ProjectIdentifier.h"
#include "shell/WindowIdentifiers.h"

#include <QApplication>
#include <QEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <new>

namespace daderuz::shell {

using platform::DisplayId;
using platform::ScreenInfo;
using platform::WindowSystem;

namespace {

// Marks windows built by showAreaSelector(), so setAreaSelectorIgnoresMouseEvents() acts only on
// such a window and not on anything else registered as areaSelection.
constexpr const char* kAreaSelectorProperty = "daderuzScreenAreaSelector";

// The catalogue's sizes.
constexpr QSize kMainSize(340, 650);
constexpr QSize kPermissionSize(400, 300);
constexpr QSize kLoginSize(300, 500);
constexpr QSize kSettingsSize(900, 650);
constexpr QSize kEditorSize(1200, 800);
constexpr QSize kCameraPreviewSize(250, 200);
constexpr QSize kControlBarSize(50, 300);
constexpr double kCameraPreviewMargin = 20;
constexpr int kRecordingControlLevel = platform::kStatusWindowLevel + 3;
constexpr int kMainCornerRadius = 13;
constexpr int kCameraPreviewCornerRadius = 12;
constexpr const char* kOutOfMemoryReason = "Not enough memory to open the project";

// The application's own colour for the permission window's background.
const QColor kWindowBackground(0xec, 0xec, 0xec);

// Whole-identifier, case-sensitive match: "main" qualifies but "main2" does not, unlike the
// substring test of blockedWindowNumbers().
bool isAutoUnregister(const QString& identifier)
{
    const std::string id = identifier.toStdString();
    return std::find(windows::kAutoUnregisterIdentifiers.begin(), windows::kAutoUnregisterIdentifiers.end(), id) !=
           windows::kAutoUnregisterIdentifiers.end();
}

void setBackground(QWidget* window, const QColor& colour)
{
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, colour);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
}

// Clear where a compositor can show it; without one a transparent window
// shows garbage, so the window stays opaque and its content paints it.
void setClearBackground(QWidget* window)
{
    // Without a compositor the window keeps its default opaque settings, so the hosted content has
    // to fill it.
    if (WindowSystem::shared().compositorRunning()) {
        window->setAttribute(Qt::WA_TranslucentBackground);
        window->setAutoFillBackground(false);
    }
}

} // namespace

WindowManager& WindowManager::shared()
{
    static auto* instance = new WindowManager(); // lives as long as the process
    return *instance;
}

WindowManager::WindowManager() = default;

WindowManager::~WindowManager()
{
    // Stops any preview first, then detaches itself as delegate from every live window, so their
    // later closes no longer call into this manager.
    stopPreviewSession();
    for (const QPointer<QWidget>& w : m_windows)
        if (w)
            WindowDelegate::setDelegate(w, nullptr);
}

void WindowManager::setViewFactories(ViewFactories factories) { m_factories = std::move(factories); }

void WindowManager::setPreviewSessionFactory(PreviewSessionFactory factory) { m_sessionFactory = std::move(factory); }

void WindowManager::setStartWindowRouter(std::function<void()> router) { m_startWindowRouter = std::move(router); }

void WindowManager::showStartWindow()
{
    if (m_startWindowRouter)
        m_startWindowRouter();
}

// ---------------------------------------------------------------- registry

void WindowManager::registerWindow(QWidget* window, const QString& identifier)
{
    if (!window)
        return;
    // Entries hold guarded pointers, so an entry whose window was deleted reads as null and counts
    // as no previous window.
    QWidget* previous = m_windows.value(identifier);
    if (previous && previous != window) {
        // The replaced window is no longer the registry's: closing it later
        // must not unregister its successor.
        m_windowIdentifiers.remove(previous);
        if (WindowDelegate::delegate(previous) == this)
            WindowDelegate::setDelegate(previous, nullptr);
        // release() deletes a hidden window from the event loop, or makes a visible one delete
        // itself when it closes.
        release(previous);
    }
    // Only a window not yet known gets the destroyed connection, so registering the same window
    // again does not add a second one.
    if (!m_windowIdentifiers.contains(window))
        connect(window, &QObject::destroyed, this, &WindowManager::forget, Qt::UniqueConnection);
    m_windows.insert(identifier, window);
    m_windowIdentifiers.insert(window, identifier);
    // Only auto-unregister identifiers get the manager as delegate; other windows leave the
    // registry through closeWindow() or their destruction.
    if (isAutoUnregister(identifier))
        WindowDelegate::setDelegate(window, this);
}

void WindowManager::unregisterWindow(QWidget* window, const QString& identifier)
{
    // Other identifiers are ignored here, including the empty one windowWillClose() passes for a
    // window the registry does not know.
    if (!isAutoUnregister(identifier))
        return;
    // Only the entry that holds this window: a window that was replaced
    // under its identifier does not take its successor along.
    if (m_windows.value(identifier) == window || m_windows.value(identifier).isNull())
        m_windows.remove(identifier);
    m_windowIdentifiers.remove(window);
    // Closing the preview window takes its capture session down with it.
    if (identifier == QLatin1String(windows::kCameraPreview) && m_previewSession)
        stopPreviewSession();
    // The reverse entry is dropped whether or not the forward entry matched, and the window is
    // then released.
    release(window);
}

void WindowManager::windowWillClose(QWidget* window)
{
    // Reached through the close watcher once the close is allowed; the reverse map supplies the
    // identifier.
    unregisterWindow(window, m_windowIdentifiers.value(window));
}

void WindowManager::closeWindow(const QString& identifier)
{
    // Guarded, since the forced path below releases the window before asking it to close.
    QPointer<QWidget> window = m_windows.value(identifier);
    if (!window)
        return;
    // Windows without the manager as delegate leave the registry here; prepareForcedClose() first
    // warns any other delegate that the coming close() is not to be refused.
    if (!isAutoUnregister(identifier)) {
        if (WindowDelegate* d = WindowDelegate::delegate(window))
            d->prepareForcedClose();
        m_windows.remove(identifier);
        m_windowIdentifiers.remove(window);
        release(window);
    }
    // For an auto-unregister window this close reaches windowWillClose(), which unregisters and
    // releases it.
    window->close();
}

void WindowManager::release(QWidget* window)
{
    if (!window)
        return;
    // After closeWindow() releases a visible window, its close() deletes it; a hidden window gets
    // no such close, so it is deleted from the event loop instead.
    if (window->isVisible())
        window->setAttribute(Qt::WA_DeleteOnClose);
    else
        window->deleteLater();
}

void WindowManager::forget(QObject* window)
{
    // take() reads and drops the reverse entry in one step, yielding a null string for a window
    // the registry no longer knows.
    const QString identifier = m_windowIdentifiers.take(window);
    // The forward entry goes only if it now reads null, so a successor already registered under
    // the same identifier stays.
    if (!identifier.isNull() && m_windows.value(identifier).isNull())
        m_windows.remove(identifier);
}

QWidget* WindowManager::window(const QString& identifier) const { return m_windows.value(identifier); }

QStringList WindowManager::identifiers() const
{
    QStringList result;
    // Entries whose window was deleted are skipped, so only live windows are listed.
    for (auto it = m_windows.cbegin(); it != m_windows.cend(); ++it)
        if (it.value())
            result << it.key();
    return result;
}

std::vector<uint64_t> WindowManager::blockedWindowNumbers() const
{
    std::vector<uint64_t> numbers;
    for (auto it = m_windows.cbegin(); it != m_windows.cend(); ++it) {
        if (!it.value())
            continue;
        const std::string id = it.key().toStdString();
        // Substring match: an editor whose identifier contains "main", say "domain", is left out
        // of capture too.
        const bool blocked = std::any_of(windows::kBlockIdentifiers.begin(), windows::kBlockIdentifiers.end(),
                                         [&id](std::string_view b) { return id.find(b) != std::string::npos; });
        if (blocked)
            numbers.push_back(WindowSystem::windowNumber(it.value()));
    }
    return numbers;
}

// Fallback order: the named window's screen, then the active window, the focus widget's window,
// the first visible top-level widget, any top-level widget, and last the main display.
DisplayId WindowManager::displayIDForWindow(const std::optional<QString>& identifier) const
{
    const platform::Screens& screens = platform::Screens::shared();
    if (identifier)
        if (QWidget* w = window(*identifier))
            if (const auto screen = WindowSystem::screenOf(w))
                return screen->displayId;

    QWidget* chosen = QApplication::activeWindow();
    if (!chosen && QApplication::focusWidget())
        chosen = QApplication::focusWidget()->window();
    if (!chosen) {
        const QWidgetList all = QApplication::topLevelWidgets();
        const auto visible = std::find_if(all.begin(), all.end(), [](QWidget* w) { return w->isVisible(); });
        if (visible != all.end())
            chosen = *visible;
        else if (!all.isEmpty())
            chosen = all.front();
    }
    if (!chosen)
        return screens.mainDisplayId();
    // A chosen window that is on no screen also falls back to the main display.
    const auto screen = WindowSystem::screenOf(chosen);
    return screen ? screen->displayId : screens.mainDisplayId();
}

// ---------------------------------------------------------------- catalogue

QWidget* WindowManager::makeWindow(const QString& identifier, QSize size, Qt::WindowFlags flags)
{
    // Created without a parent, so each one is a top-level window.
    auto* window = new QWidget(nullptr, flags);
    window->setAttribute(Qt::WA_DeleteOnClose, false); // not released when closed
    window->resize(size);
    window->move(0, 0);
    // Registering may release a window already held under the same identifier.
    registerWindow(window, identifier);
    return window;
}

void WindowManager::host(QWidget* window, QWidget* view)
{
    // The layout fills the window edge to edge with the single view; the view becomes the window's
    // child.
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (!view)
        view = new QWidget();
    layout->addWidget(view);
}

void WindowManager::bringForward(QWidget* window, bool activate)
{
    window->show();
    window->raise();
    // activateWindow() is skipped only when the window is already active and no activation was
    // asked for, so an inactive window brought forward is always activated.
    if (activate || !window->isActiveWindow())
        window->activateWindow();
}

// Reopening a catalogue window only brings the existing one forward, so each identifier has at
// most one window built here.
bool WindowManager::bringForwardIfOpen(const QString& identifier, bool activate)
{
    QWidget* existing = window(identifier);
    if (existing)
        bringForward(existing, activate);
    return existing != nullptr;
}

QWidget* WindowManager::makeTitlelessWindow(const QString& identifier, QSize size, QWidget* view)
{
    // Shared by the login and settings windows: movable by its background, a transparent title bar
    // keeping the close button, and a white background behind the hosted view.
    WindowSystem& ws = WindowSystem::shared();
    QWidget* w = makeWindow(identifier, size, Qt::Window);
    ws.setMovableByBackground(w, true);
    ws.setTitlebarTransparent(w, platform::TitleButton::close);
    setBackground(w, Qt::white);
    host(w, view);
    return w;
}

void WindowManager::centre(QWidget* window) const
{
    const auto screen = platform::Screens::shared().mainScreen();
    if (!screen)
        return;
    const QRectF vf = screen->visibleFrame;
    const QRectF f = WindowSystem::frame(window);
    // E.g. visible frame (0, 25) sized 1440×875 and a 340×650 window give x = 550 and y = 25 +
    // 112.5 = 137.5.
    WindowSystem::setFrame(window, QRectF(vf.x() + (vf.width() - f.width()) * 0.5,
                                          vf.y() + (vf.height() - f.height()) * 0.5, f.width(), f.height()));
}

void WindowManager::openMainWindow()
{
    // Passing false does not leave an open window unfocused: bringForward() still activates it
    // when it is not active.
    if (bringForwardIfOpen(windows::kMain, false))
        return;
    WindowSystem& ws = WindowSystem::shared();
    QWidget* w = makeWindow(windows::kMain, kMainSize, Qt::Window);
    QWidget* view = m_factories.contentView ? m_factories.contentView() : nullptr;
    host(w, view);
    // The window takes its content's ideal size and keeps it.
    const QSize ideal = view && view->sizeHint().isValid() ? view->sizeHint() : kMainSize;
    w->setFixedSize(ideal);
    w->setWindowTitle(QStringLiteral("Daderuz"));
    ws.setLevel(w, platform::kScreenSaverWindowLevel);
    ws.setMovableByBackground(w, true);
    ws.setTitlebarTransparent(w, platform::TitleButton::close);
    setBackground(w, Qt::white);
    ws.setCornerRadius(w, kMainCornerRadius);
    ws.setShownOnAllWorkspaces(w, true);
    // With no display given, the window is centred on the main screen's visible frame.
    updateWindowPosition(w, std::nullopt);
    bringForward(w, true);
}

void WindowManager::openPermissionWindow()
{
    if (bringForwardIfOpen(windows::kPermission, false))
        return;
    WindowSystem& ws = WindowSystem::shared();
    // Titled with a close button only, not resizable.
    QWidget* w = makeWindow(windows::kPermission, kPermissionSize,
                            Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    QWidget* view = m_factories.permissionView ? m_factories.permissionView() : nullptr;
    host(w, view);
    w->setWindowTitle(project::localized(QStringLiteral("permission_settings")));
    ws.setLevel(w, platform::kNormalWindowLevel);
    // The content's own size, when it has one, sets the window's.
    w->setFixedSize(view && view->sizeHint().isValid() ? view->sizeHint() : kPermissionSize);
    ws.setMovableByBackground(w, false);
    setBackground(w, kWindowBackground);
    ws.setCornerRadius(w, 0);
    centre(w);
    bringForward(w, true);
}

void WindowManager::openLoginWindow()
{
    if (bringForwardIfOpen(windows::kLogin, false))
        return;
    QWidget* w = makeTitlelessWindow(windows::kLogin, kLoginSize,
                                     m_factories.loginView ? m_factories.loginView() : nullptr);
    // It asks the user (also when an export opens it over the main window).
    WindowSystem::shared().setAsksUser(w);
    // Centred on the main screen, as the permission window is.
    centre(w);
    bringForward(w, true);
}

void WindowManager::openSettingsWindow()
{
    if (bringForwardIfOpen(windows::kSettings, false))
        return;
    QWidget* w = makeTitlelessWindow(windows::kSettings, kSettingsSize,
                                     m_factories.settingsView ? m_factories.settingsView() : nullptr);
    // With the main window open, settings takes its level so it can appear over it; both branches
    // centre it on the main screen.
    if (QWidget* main = window(windows::kMain)) {
        WindowSystem::shared().setLevel(w, WindowSystem::level(main));
        updateWindowPosition(w, std::nullopt);
    } else {
        centre(w);
    }
    bringForward(w, true);
}

void WindowManager::openProjectWindow(const Path& projectDirectory, const std::optional<Path>& originalFile)
{
    // The one decode of the description on this open: a large one takes long.
    const auto description = project::ProjectInfo::read(projectDirectory);
    const QString identifier = projectIdentifier(description, projectDirectory, originalFile);
    // An editor already open under this identifier is activated, and the description read above
    // goes unused.
    if (bringForwardIfOpen(identifier, true))
        return;
    QWidget* w = makeWindow(identifier, kEditorSize, Qt::Window);
    // A description that could not be read titles the window with the untitled name.
    w->setWindowTitle(displayableName(description ? QString::fromStdString(description->name)
                                                  : QString::fromUtf8(windows::kUntitledProject)));
    QWidget* view = nullptr;
    try {
        view = m_factories.videoEditView ? m_factories.videoEditView(projectDirectory, originalFile, description)
                                         : nullptr;
    } catch (const std::bad_alloc&) {
        // A project too large for the memory left: refused with a message,
        // and everything else the program shows goes on.
        LOGE("Not enough memory to open the project {}", projectDirectory.string());
        // The empty window made above is removed again; an editor identifier is not
        // auto-unregister, so closeWindow() drops and releases it itself.
        closeWindow(identifier);
        if (m_factories.openFailed)
            m_factories.openFailed(originalFile.value_or(projectDirectory), kOutOfMemoryReason);
        return;
    }
    host(w, view);
    centre(w);
    bringForward(w, true);
    // Only an editor opened on a project directory, not on an original file, is announced; the
    // post is queued, so it runs after this call has shown the window.
    if (!originalFile) {
        QMetaObject::invokeMethod(
            this, [] { base::NotificationCenter::defaultCenter().post(base::notifications::kVideoEditWindowOpened); },
            Qt::QueuedConnection);
    }
}

void WindowManager::showCameraPreview(const platform::CameraDevice& device,
                                      const std::optional<DisplayId>& displayID)
{
    // The old session is stopped and the old window closed before the new window takes the
    // identifier.
    stopPreviewSession();
    closeWindow(windows::kCameraPreview);
    WindowSystem& ws = WindowSystem::shared();
    // A borderless panel that does not take the keyboard from other windows.
    QWidget* w = makeWindow(windows::kCameraPreview, kCameraPreviewSize,
                            Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setClearBackground(w);
    ws.setMovableByBackground(w, true);
    ws.setLevel(w, platform::kScreenSaverWindowLevel);
    auto* content = new QWidget();
    host(w, content);
    ws.setCornerRadius(w, kCameraPreviewCornerRadius);
    // Looks the window up by identifier, so it must follow makeWindow(); the frame is reset to
    // 250×200, inset 20 from the visible frame's origin.
    updateCameraPreviewWindowPosition(displayID);
    // Laying out now gives the content its size before the preview layer copies its rect.
    w->layout()->activate();
    setupPreviewSession(device, content);
    ws.setShownOnAllWorkspaces(w, true);
    // A panel that takes no keyboard: ordered front, never made key.
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->show();
    w->raise();
}

namespace {

// Saves a window's frame under its autosave name whenever it moves or is
// resized: "x y width height" in model coordinates.
class FrameAutosave final : public QObject {
public:
    // A child of the window, so it goes when the window is deleted.
    FrameAutosave(QWidget* window, QString name) : QObject(window), m_window(window), m_name(std::move(name))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Moves and resizes both rewrite the whole string: e.g. a frame at (0, 300) sized 50×300
        // is saved as "0 300 50 300" under the prefixed name.
        if (watched == m_window && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
            const QRectF f = WindowSystem::frame(m_window);
            base::UserDefaults::standard().setValue(
                QString::fromLatin1(windows::kFrameAutosavePrefix) + m_name,
                QStringLiteral("%1 %2 %3 %4").arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height()));
        }
        // The event is never consumed, so the window moves and resizes as usual.
        return false;
    }

private:
    QWidget* m_window;
    QString m_name;
};

} // namespace

QWidget* WindowManager::showRecordingControlBar(const QString& recordingTime,
                                                const std::optional<DisplayId>& displayID)
{
    // At most one control bar: a second call returns null, leaves the existing bar as it is and
    // does not use the new recording time.
    if (window(windows::kRecordingControlBar))
        return nullptr;
    WindowSystem& ws = WindowSystem::shared();
    QWidget* view = m_factories.recordingControlBar ? m_factories.recordingControlBar(recordingTime) : nullptr;
    // Borderless, yet it can become the key window: it is made key when
    // shown, so keys (Escape over an area recording) reach the application.
    QWidget* w = makeWindow(windows::kRecordingControlBar, kControlBarSize, Qt::Window | Qt::FramelessWindowHint);
    w->setObjectName(QString::fromLatin1(windows::kRecordingControlBar));
    w->setWindowTitle(project::localized(QStringLiteral("recording_control")));
    host(w, view);
    setClearBackground(w);
    ws.setLevel(w, kRecordingControlLevel);
    ws.setMovableByBackground(w, true);
    ws.setShownOnAllWorkspaces(w, true);
    // Owned by the window as its child; the saving starts before the bar is placed below.
    new FrameAutosave(w, QString::fromLatin1(windows::kRecordingControlBarAutosaveName));
    // The bar sits against the left edge of the visible frame, centred vertically.
    updateRecordingControlBarPosition(w, displayID);
    bringForward(w, true);
    return w;
}

void WindowManager::showAreaSelector(const ScreenInfo& screen, double width, double height)
{
    // An earlier selector is closed first; areaSelection is auto-unregister, so its close
    // unregisters and releases it.
    closeWindow(windows::kAreaSelection);
    QWidget* w = nullptr;
    if (m_factories.screenAreaSelector) {
        w = m_factories.screenAreaSelector(screen.frame, width, height);
    } else {
        w = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        WindowSystem::setFrame(w, screen.frame);
    }
    // A factory that returns null leaves nothing shown or registered.
    if (!w)
        return;
    // The mark is set on factory-made and fallback windows alike, so both accept
    // setAreaSelectorIgnoresMouseEvents().
    w->setProperty(kAreaSelectorProperty, true);
    registerWindow(w, windows::kAreaSelection);
    // Shown without activating, so the keyboard focus stays where it was.
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->show();
    w->raise();
}

void WindowManager::setAreaSelectorIgnoresMouseEvents(bool ignores)
{
    QWidget* w = window(windows::kAreaSelection);
    if (w && w->property(kAreaSelectorProperty).toBool())
        WindowSystem::shared().setIgnoresMouseEvents(w, ignores);
}

// ---------------------------------------------------------------- placement

std::optional<ScreenInfo> WindowManager::chooseScreen(const std::optional<DisplayId>& id, const char* displayLine,
                                                      const char* mainScreenLine) const
{
    // An unknown display id falls back to the main screen and logs the main-screen message
    // instead.
    const platform::Screens& screens = platform::Screens::shared();
    if (id) {
        if (auto screen = screens.screenWithId(*id)) {
            LOGV("{}{}", displayLine, *id);
            return screen;
        }
    }
    LOGV("{}", mainScreenLine);
    return screens.mainScreen();
}

void WindowManager::updateWindowPosition(QWidget* window, const std::optional<DisplayId>& displayID)
{
    const auto screen = chooseScreen(displayID, "Update window position to display: ",
                                     "Update window position to main screen");
    if (!screen || !window)
        return;
    const QRectF vf = screen->visibleFrame;
    const QRectF f = WindowSystem::frame(window);
    // E.g. visible frame at (1440, 0) sized 1920×1055 and a 340×650 window give x = 1440 + 790 =
    // 2230 and y = 202.5.
    WindowSystem::setFrame(window, QRectF(vf.x() + (vf.width() - f.width()) * 0.5,
                                          vf.y() + (vf.height() - f.height()) * 0.5, f.width(), f.height()));
}

void WindowManager::updateRecordingControlBarPosition(QWidget* window, const std::optional<DisplayId>& displayID)
{
    const auto screen = chooseScreen(displayID, "Update recording control bar position to display: ",
                                     "Update recording control bar position to main screen");
    if (!screen || !window)
        return;
    const QRectF vf = screen->visibleFrame;
    const QRectF f = WindowSystem::frame(window);
    // Only y is centred: a visible frame at y 25, 875 high, and a bar 300 high give y = 25 + 287.5
    // = 312.5, with x at the frame's left edge.
    WindowSystem::setFrame(window,
                           QRectF(vf.x() + 0, vf.y() + (vf.height() - f.height()) * 0.5, f.width(), f.height()));
}

void WindowManager::updateCameraPreviewWindowPosition(const std::optional<DisplayId>& displayID)
{
    QWidget* w = window(windows::kCameraPreview);
    if (!w)
        return;
    const auto screen = chooseScreen(displayID, "Update camera preview window position to display: ",
                                     "Update camera preview window position to main screen");
    if (!screen)
        return;
    const QRectF vf = screen->visibleFrame;
    // The size is reset to the catalogue's preview size each time, whatever the window was resized
    // to.
    WindowSystem::setFrame(w, QRectF(vf.x() + kCameraPreviewMargin, vf.y() + kCameraPreviewMargin,
                                     kCameraPreviewSize.width(), kCameraPreviewSize.height()));
    w->update();
}

// ---------------------------------------------------------------- camera preview

void WindowManager::setupPreviewSession(const platform::CameraDevice& device, QWidget* view)
{
    LOGV("Setting up camera preview session");
    // A set session factory takes precedence over the platform's own capture.
    auto session = m_sessionFactory ? m_sessionFactory(device) : platform::CameraCapture::create(device);
    if (!session) {
        // On failure no layer is made and the preview window shows only its empty content.
        LOGE("Failed to create camera input: {}", session.error().message);
        return;
    }
    auto* layer = new CameraPreviewView(view);
    layer->setGeometry(view->rect());
    layer->show();
    // Session and layer are kept only once the session exists; a failed start below is just
    // logged, and the session stays until stopPreviewSession().
    m_previewSession = std::move(*session);
    m_previewLayer = layer;
    if (auto started = m_previewSession->start(layer->frameHandler()); !started)
        LOGE("Failed to start camera preview: {}", started.error().message);
    LOGV("Camera preview setup completed");
}

CameraPreviewView* WindowManager::previewLayer() const { return m_previewLayer; }

void WindowManager::stopPreviewSession()
{
    if (m_previewSession)
        m_previewSession->stop();
    // The layer pointer is cleared here, not deleted.
    m_previewLayer = nullptr;
    m_previewSession.reset();
    LOGV("Camera preview stopped and cleaned up");
}

} // namespace daderuz::shell
