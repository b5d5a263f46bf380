/*
 * Builds and keeps the tray icon, its context menu and its balloon messages in a process-wide
 * singleton made on first use. setupApplicationMenu() runs setupStatusBarIcon() once. A
 * language-change notification queues another run, which reuses the tray icon and replaces only
 * the menu and the map of actions. Most menu handlers defer their work to a later event-loop turn
 * and hand it to other singletons: the window manager, the update controller, or ArchiveOpening.
 * showInBalloon() gathers messages under one title until the balloon is clicked or its timer runs
 * out.
 */
#include "app/MenuManager.h"

#include "app/AppDelegate.h"
#include "app/DaderuzApplication.h"
#include "app/ArchiveOpening.h"

#include "base/Log.h"
#include "base/NotificationNames.h"
#include "platform/WindowSystem.h"
#include "project/LanguageManager.h"
#include "record/RecordEngine.h"
#include "shell/UpdateController.h"
#include "shell/WindowManager.h"
#include "ui/common/Dialogs.h"
#include "ui/common/SymbolImage.h"
#include "ui/update/UpdateNotificationWindow.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <array>

namespace daderuz::app {

namespace {

constexpr int kFloatingWindowLevel = 3;

// Each enumerator must appear here; for one that is missing, rawValue returns an empty string and
// fromRawValue never yields it.
constexpr std::array<std::pair<MenuManager::MenuItemIdentifier, const char*>, 6> kRawValues{{
    {MenuManager::MenuItemIdentifier::about, "about"},
    {MenuManager::MenuItemIdentifier::openFile, "openFile"},
    {MenuManager::MenuItemIdentifier::checkForUpdates, "checkForUpdates"},
    {MenuManager::MenuItemIdentifier::preferences, "preferences"},
    {MenuManager::MenuItemIdentifier::quit, "quit"},
    {MenuManager::MenuItemIdentifier::startRecording, "startRecording"},
}};

// Looks up the translation for a key such as "open_file".
QString text(const char* key) { return project::localized(QString::fromLatin1(key)); }

} // namespace

QString MenuManager::rawValue(MenuItemIdentifier identifier)
{
    for (const auto& [id, raw] : kRawValues)
        if (id == identifier)
            return QString::fromLatin1(raw);
    return {};
}

std::optional<MenuManager::MenuItemIdentifier> MenuManager::fromRawValue(const QString& raw)
{
    for (const auto& [id, name] : kRawValues)
        if (raw == QLatin1String(name))
            return id;
    return std::nullopt;
}

MenuManager& MenuManager::shared()
{
    static MenuManager* manager = new MenuManager(); // kept for the life of the process
    return *manager;
}

MenuManager::MenuManager()
{
    // The notification is delivered on the main thread and then queued once more, so the rebuild
    // runs in a later event-loop turn rather than inside the delivery.
    m_languageObserver = base::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(base::notifications::kLanguageChanged),
        base::NotificationCenter::Delivery::MainThread, [this](const base::Notification&) {
            LOGD("Received LanguageChanged notification.");
            QMetaObject::invokeMethod(
                this,
                [this] {
                    LOGD("Rebuilding menu due to language change...");
                    setupStatusBarIcon();
                },
                Qt::QueuedConnection);
        });
    LOGD("MenuManager initialized and observer added.");
}

MenuManager::~MenuManager()
{
    m_languageObserver.reset();
    delete m_statusItem;
    LOGD("MenuManager deinitialized and observer removed.");
}

void MenuManager::setupApplicationMenu()
{
    if (m_isInitialized) {
        LOGD("Menu already initialized, skipping setup");
        return;
    }
    setupStatusBarIcon();
    m_isInitialized = true;
    LOGD("Menu setup completed");
}

bool MenuManager::showsStatusItem() const
{
    // All three must hold: the item exists, it has been shown, and a tray host is available.
    return m_statusItem && m_statusItem->isVisible() && QSystemTrayIcon::isSystemTrayAvailable();
}

bool MenuManager::showInBalloon(const QString& title, const QString& text, bool warning)
{
    if (!showsStatusItem())
        return false;
    // Made on first use; its timeout empties the pending group, so the next message starts a fresh
    // balloon.
    if (!m_balloonTime) {
        m_balloonTime = new QTimer(this);
        m_balloonTime->setSingleShot(true);
        connect(m_balloonTime, &QTimer::timeout, this, [this] { m_balloonLines.clear(); });
    }
    // Nothing pending or a new title starts over: e.g. two messages under one title within 10 s
    // show both paragraphs, while a message under another title replaces them.
    if (m_balloonLines.isEmpty() || title != m_balloonTitle) {
        m_balloonLines.clear();
        m_balloonWarns = false;
    }
    m_balloonTitle = title;
    m_balloonLines << text;
    // Once any message in the group is a warning, the combined balloon keeps the warning icon.
    m_balloonWarns = m_balloonWarns || warning;
    // Balloons show plain text.
    m_statusItem->showMessage(title, m_balloonLines.join(QStringLiteral("\n\n")),
                              m_balloonWarns ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information, kBalloonMs);
    // The timer restarts with every message, so the group stays open for kBalloonMs after the
    // latest one.
    m_balloonTime->start(kBalloonMs);
    return true;
}

QIcon MenuManager::statusItemIcon()
{
    // The record symbol as a template image: drawn in the desktop's text
    // colour, as the panel would tint it, at the sizes trays ask for.
    const QColor colour = QApplication::palette().color(QPalette::WindowText);
    QIcon icon;
    // Several pixmap sizes let the tray pick the closest one; the colour is taken from the palette
    // at the time of the call.
    for (const int side : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(ui::symbolImage(QString::fromLatin1(kStatusItemSymbol), side, colour));
    return icon;
}

void MenuManager::setupStatusBarIcon()
{
    LOGD("Setting up status bar icon and menu...");
    // Cleared first because the old menu and its actions are about to be replaced; add() fills the
    // map again.
    m_menuItems.clear();
    if (m_statusItem) {
        LOGD("Reusing existing status bar item.");
    } else {
        m_statusItem = new QSystemTrayIcon(statusItemIcon());
        m_statusItem->setToolTip(QString::fromLatin1(kStatusItemDescription));
        connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                handleOpenApp();
        });
        // A balloon clicked has been read.
        connect(m_statusItem, &QSystemTrayIcon::messageClicked, this, [this] { m_balloonLines.clear(); });
        LOGD("Created new status bar item.");
    }

    auto menu = std::make_unique<QMenu>();
    const auto add = [&](const QString& title, const char* key, MenuItemIdentifier id, void (MenuManager::*handler)()) {
        QAction* action = menu->addAction(title);
        // An empty key means no shortcut; e.g. "O" gives Ctrl+O.
        if (*key)
            action->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + QString::fromLatin1(key)));
        connect(action, &QAction::triggered, this, handler);
        m_menuItems[id] = action;
    };
    add(text("start_recording"), "R", MenuItemIdentifier::startRecording, &MenuManager::handleStartRecordingAction);
    menu->addSeparator();
    add(text("open_file"), "O", MenuItemIdentifier::openFile, &MenuManager::handleOpenFileAction);
    menu->addSeparator();
    add(text("settings") + QStringLiteral("..."), ",", MenuItemIdentifier::preferences,
        &MenuManager::handlePreferencesAction);
    add(text("check_for_updates") + QStringLiteral("..."), "", MenuItemIdentifier::checkForUpdates,
        &MenuManager::handleCheckForUpdatesAction);
    menu->addSeparator();
    add(text("about") + QStringLiteral(" Daderuz"), "", MenuItemIdentifier::about, &MenuManager::handleAboutAction);
    menu->addSeparator();
    QAction* quit = menu->addAction(text("quit") + QStringLiteral(" Daderuz"));
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
    // Queued, so the quit runs after the triggered signal has returned.
    connect(quit, &QAction::triggered, qApp, [] { DaderuzApplication::quitApplication(); }, Qt::QueuedConnection);

    m_statusItem->setContextMenu(menu.get());
    m_menu = std::move(menu); // the old menu goes only after the item has the new one
    m_statusItem->show();
    LOGD("Status bar menu rebuilt and assigned successfully.");
}

void MenuManager::handleOpenApp()
{
    if (m_openApp)
        m_openApp();
}

void MenuManager::handleStartRecordingAction()
{
    // The same routing as the launch; the recording itself starts from the
    // main window.
    QTimer::singleShot(0, this, [] {
        if (AppDelegate* delegate = AppDelegate::instance())
            delegate->showStartWindow();
    });
}

void MenuManager::handleOpenFileAction()
{
    // Only one panel at a time: a second request brings the open one forward.
    if (m_openPanel) {
        m_openPanel->raise();
        m_openPanel->activateWindow();
        return;
    }
    // For the window the user works in (its keyboard goes back there), or
    // for the application when none of ours has it (chosen from the tray).
    QWidget* active = QApplication::activeWindow();
    if (active && active->windowType() == Qt::Popup)
        active = nullptr; // the status item's menu
    // When asksUser holds for the active window, its owner becomes the panel's parent instead.
    if (active && platform::WindowSystem::asksUser(active))
        active = platform::WindowSystem::ownerOf(active);
    QFileDialog* panel = ui::dialogs::filePanel(active, QStringLiteral("选择 vorx 文件"), QFileDialog::AcceptOpen);
    panel->setNameFilter(QStringLiteral("*.vorx"));
    panel->setSizeGripEnabled(true);
    // Hidden files are left out of the listing.
    panel->setFilter(panel->filter() & ~QDir::Hidden);
    panel->setDirectory(openPanelFolder());
    platform::WindowSystem::shared().setLevel(panel, kFloatingWindowLevel);
    // m_openPanel turns null once the panel object is destroyed, and only then does
    // handleOpenFileAction build a new one.
    m_openPanel = panel;
    connect(panel, &QFileDialog::finished, this, [this, panel](int result) {
        const QStringList files = panel->selectedFiles();
        // Cancel, an empty selection or an empty name does nothing, and only the first selected
        // file is opened.
        if (result != QDialog::Accepted || files.isEmpty() || files.front().isEmpty())
            return;
        // QFile::encodeName keeps the path in the file system's byte form.
        const std::filesystem::path archive(QFile::encodeName(files.front()).toStdString());
        // Opened in a later event-loop turn, after the finished signal has returned.
        QTimer::singleShot(0, this, [this, archive] { openArchive(archive); });
    });
    ui::dialogs::open(panel);
}

QString MenuManager::openPanelFolder()
{
    const QString videos = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    // Falls back to the home folder when no videos location is known or that folder does not
    // exist.
    return !videos.isEmpty() && QDir(videos).exists() ? videos : QDir::homePath();
}

void MenuManager::openArchive(const std::filesystem::path& archive)
{
    // Off the main thread, as a launch with the archive: a large one must not
    // freeze every window while it unpacks.
    ArchiveOpening::shared().open(archive);
}

void MenuManager::handlePreferencesAction()
{
    QTimer::singleShot(0, this, [] { shell::WindowManager::shared().openSettingsWindow(); });
}

void MenuManager::handleCheckForUpdatesAction() { shell::UpdateController::shared().checkForUpdates(); }

void MenuManager::handleAboutAction()
{
    QTimer::singleShot(0, this, [] { shell::WindowManager::shared().openSettingsWindow(); });
}

void MenuManager::connectUpdateFlow()
{
    // The factory gives the update flow its notification window, and the recording test lets the
    // update controller ask whether a recording is running.
    shell::CustomUserDriver::setWindowFactory([] { return std::make_unique<ui::UpdateNotificationWindow>(); });
    shell::UpdateController::shared().setRecordingTest([] { return record::RecordEngine::shared().isRecording(); });
    shell::UpdateController::shared().startAutomaticChecks();
}

} // namespace daderuz::app
