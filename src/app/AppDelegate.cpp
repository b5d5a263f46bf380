#include "app/AppDelegate.h"

#include "app/ArchiveOpening.h"
#include "app/DaderuzApplication.h"
#include "account/AuthService.h"
#include "account/UserManager.h"
#include "app/MenuManager.h"
#include "app/OpenFailureMessage.h"
#include "app/QtTranslations.h"
#include "app/StoppedLook.h"
#include "app/UserMessage.h"
#include "app/WindowHosts.h"
#include "base/Log.h"
#include "base/MainThread.h"
#include "base/PartialFileRecord.h"
#include "base/SettingsKeys.h"
#include "base/ShortcutNames.h"
#include "project/LanguageManager.h"
#include "project/ProjectManager.h"
#include "record/PermissionManager.h"
#include "record/RecordEngine.h"
#include "shell/TimeUpdater.h"
#include "shell/WindowManager.h"
#include "ui/ViewFactories.h"
#include "ui/editor/ArchiveSave.h"
#include "ui/timeline/TimelineView.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <utility>

namespace daderuz::app {

namespace {
AppDelegate* g_delegate = nullptr;

// The process's one queue of archive saves: every editor saves through it,
// and a quit waits for it.
ui::ArchiveSave& archiveSaves()
{
    static ui::ArchiveSave saves;
    return saves;
}
}

AppDelegate::AppDelegate(shell::GlobalShortcuts& shortcuts, QObject* parent) : QObject(parent), m_shortcuts(shortcuts)
{
    g_delegate = this;
    m_instances.enter();
    connectServices();
    m_recording = engineControl();
    m_validateToken = [](std::function<void(bool)> done) { account::AuthService::shared().validateToken(std::move(done)); };
}

void AppDelegate::connectServices()
{
    static bool connected = false;
    if (connected)
        return;
    connected = true;
    // The registry sits below the views it hosts: it gets their makers here.
    auto factories = ui::viewFactories({&archiveSaves(), ui::ExportButtonServices::shared()});
    factories.openFailed = [](const std::filesystem::path& project, const std::string& reason) {
        showOpenFailure(project, reason);
    };
    shell::WindowManager::shared().setViewFactories(std::move(factories));
    shell::WindowManager::shared().setStartWindowRouter([] {
        if (AppDelegate* delegate = instance())
            delegate->showStartWindow();
    });
    MenuManager::connectUpdateFlow();
    (void)account::UserManager::shared(); // restores the signed-in user from the sealed store
    (void)record::PermissionManager::shared(); // checks at once, then every second
    // The libraries below report; the application shows (windows after a
    // stop, the camera preview, where a login leads, warnings).
    WindowHosts::install();
    // A recovered recording opens with the look its editor shows after a stop.
    project::ProjectManager::shared().setStoppedLookWriter(writeStoppedLook);
    project::ProjectManager::shared().setRecoveryNotifier([](const std::filesystem::path& archive) {
        const QString where = QString::fromLocal8Bit(archive.c_str());
        base::runOnMain([where] {
            if (AppDelegate* delegate = instance()) {
                delegate->tellRecoveredOnceStarted(where);
            } else {
                LOGI("Told the user of the recovered recording {}", where.toStdString());
                (void)tellRecovered(where);
            }
        });
    });
}

AppDelegate::RecordingControl AppDelegate::engineControl()
{
    RecordingControl control;
    // Also while the start is under way: a stop given then keeps what it recorded.
    control.isRecording = [] { return record::RecordEngine::shared().isUnderWay(); };
    control.stopRecording = [] { record::RecordEngine::shared().stopRecordingAsync(); };
    control.togglePause = [] { record::RecordEngine::shared().togglePause(); };
    control.cancelRecording = [] { record::RecordEngine::shared().cancelRecordingAsync(); };
    control.finishBeforeQuit = [] { DaderuzApplication::finishRecordingBeforeQuit(record::RecordEngine::kQuitTimeout); };
    return control;
}

AppDelegate::~AppDelegate()
{
    // The recovery hops to the main thread for each recording's look: serve
    // it until the recovery is over, so that the queue's join never waits on
    // a hop that cannot run.
    (void)base::waitServingMain([this] { return !m_recovering.load(); }, kRecoveryQuitLimit);
    if (g_delegate == this)
        g_delegate = nullptr;
}

AppDelegate* AppDelegate::instance() { return g_delegate; }

void AppDelegate::applicationWillFinishLaunching()
{
    followInterfaceLanguageInQtTexts();
    registerShortcutHandlers();
    listenForFiles();
}

void AppDelegate::registerShortcutHandlers()
{
    const auto recording = [this] { return m_recording.isRecording && m_recording.isRecording(); };
    m_shortcuts.onKeyDown(QString::fromLatin1(base::shortcuts::kStop), [this, recording] {
        if (recording() && m_recording.stopRecording)
            m_recording.stopRecording();
    });
    m_shortcuts.onKeyDown(QString::fromLatin1(base::shortcuts::kPauseResume), [this, recording] {
        if (recording() && m_recording.togglePause)
            m_recording.togglePause();
    });
    m_shortcuts.onKeyDown(QString::fromLatin1(base::shortcuts::kCancel), [this, recording] {
        if (recording() && m_recording.cancelRecording)
            m_recording.cancelRecording();
    });
}

void AppDelegate::applicationDidFinishLaunching()
{
    shell::TimeUpdater::shared().start();
    checkForExistingInstance();
    // The "No napping!" activity keeps the process from being napped while
    // idle sleep stays allowed; Linux naps no application, so it is only
    // logged. Accessory mode needs nothing either: the tray icon is the way in.
    m_activity = true;
    LOGD("Activity \"No napping!\" begun (nothing to hold on this system)");

    const bool fromFile = m_isOpenedFromFile;
    if (!fromFile)
        LOGI("Application did finish launching");
    forceLightAppearance();
    base::registerLaunchDefaults();
    MenuManager& menu = MenuManager::shared();
    menu.setOpenAppHandler([self = QPointer<AppDelegate>(this)] {
        if (self)
            self->applicationShouldHandleReopen(hasVisibleWindows());
    });
    menu.setupApplicationMenu();
    // Temporaries left beside their archives by saves that were killed half way.
    m_recovery.async([] { (void)base::files::PartialFileRecord::removeLeftovers(); });
    m_recovering.store(true);
    m_recovery.async([this] {
        (void)project::ProjectManager::shared().recoverInterruptedRecordings();
        m_recovering.store(false);
    });
    if (fromFile) {
        m_isOpenedFromFile = false;
        startWindowShown(); // none to wait for
        return;
    }
    QTimer::singleShot(0, this, &AppDelegate::showStartWindow);
}

void AppDelegate::forceLightAppearance()
{
    QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"));
    if (!style)
        return;
    QApplication::setStyle(style);
    QApplication::setPalette(style->standardPalette());
}

bool AppDelegate::checkForExistingInstance()
{
    if (!m_instances.otherInstanceRunning())
        return false;
    LOGI("Found existing instance of the application");
    return true;
}

bool AppDelegate::listenForFiles()
{
    return m_fileHandOver.listen([this](const QString& path) { openFile(path); },
                                 [this] { applicationShouldHandleReopen(hasVisibleWindows()); });
}

bool AppDelegate::openFile(const QString& path)
{
    m_isOpenedFromFile = true;
    const std::filesystem::path archive(QFile::encodeName(QFileInfo(path).absoluteFilePath()).toStdString());
    // Unpacking may take long (a large archive): off the main thread, which
    // keeps the interface and the other windows going; the editor opens when
    // its project is ready.
    ArchiveOpening::shared().open(archive);
    return true;
}

void AppDelegate::showStartWindow()
{
    QPointer<AppDelegate> self(this);
    m_validateToken([self](bool valid) {
        account::AuthService::shared().setValid(valid);
        if (self)
            self->openStartWindow(valid);
    });
}

void AppDelegate::openStartWindow(bool tokenValid)
{
    shell::WindowManager& windows = shell::WindowManager::shared();
    if (!tokenValid) {
        windows.openLoginWindow();
    } else {
        const record::PermissionManager& permissions = record::PermissionManager::shared();
        if (permissions.screenRecordingGranted() && permissions.accessibilityGranted())
            windows.openMainWindow();
        else
            windows.openPermissionWindow();
    }
    startWindowShown();
}

void AppDelegate::startWindowShown()
{
    m_startWindowShown = true;
    // Shown after the start window, they come up above it (platform/WindowSystem.h).
    for (const QString& where : std::exchange(m_waitingNotices, {}))
        tellRecoveredOnceStarted(where);
}

void AppDelegate::tellRecoveredOnceStarted(const QString& where)
{
    if (!m_startWindowShown) {
        m_waitingNotices << where;
        return;
    }
    LOGI("Told the user of the recovered recording {}", where.toStdString());
    (void)tellRecovered(where);
}

namespace {

// The application's windows are the registry's; the tray icon's own window
// and open menus do not count.
QWidget* firstVisibleWindow()
{
    shell::WindowManager& windows = shell::WindowManager::shared();
    for (const QString& id : windows.identifiers())
        if (QWidget* w = windows.window(id); w && w->isVisible())
            return w;
    return nullptr;
}

} // namespace

bool AppDelegate::hasVisibleWindows() { return firstVisibleWindow() != nullptr; }

bool AppDelegate::applicationShouldHandleReopen(bool hasVisible)
{
    if (hasVisible) {
        if (QWidget* w = firstVisibleWindow()) {
            w->raise();
            w->activateWindow();
        }
        return true;
    }
    std::printf("create a new\n");
    std::fflush(stdout);
    QTimer::singleShot(0, this, &AppDelegate::showStartWindow);
    return true;
}

void AppDelegate::applicationWillTerminate()
{
    shell::TimeUpdater::shared().stop();
    // A movie cut short by the quit is not left behind as if finished.
    ui::timeline::TimelineView::endRunningExports();
    // An archive being written is finished (or fails, leaving the old one
    // whole) before the process goes.
    archiveSaves().waitUntilIdle();
    // Also when a stop runs already: its files are waited for.
    if (m_recording.finishBeforeQuit)
        m_recording.finishBeforeQuit();
    else if (m_recording.isRecording && m_recording.isRecording() && m_recording.stopRecording)
        m_recording.stopRecording();
    if (m_activity) {
        m_activity = false;
        LOGD("Activity \"No napping!\" ended");
    }
}

} // namespace daderuz::app
