#include "app/MenuManager.h"

#include "app/DaderuzApplication.h"

#include "base/Log.h"
#include "base/NotificationNames.h"
#include "project/LanguageManager.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

namespace daderuz::app {

MenuManager& MenuManager::shared()
{
    static MenuManager* manager = new MenuManager(); // kept for the life of the process
    return *manager;
}

MenuManager::MenuManager()
{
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

void MenuManager::setupStatusBarIcon()
{
    LOGD("Setting up status bar icon and menu...");
    if (m_statusItem) {
        LOGD("Reusing existing status bar item.");
    } else {
        m_statusItem = new QSystemTrayIcon(QIcon(QStringLiteral(":/icons/daderuz.svg")));
        m_statusItem->setToolTip(QStringLiteral("Daderuz"));
        connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                handleOpenApp();
        });
        LOGD("Created new status bar item.");
    }

    auto menu = std::make_unique<QMenu>();
    const QString quitTitle =
        project::LanguageManager::shared().localized(QStringLiteral("quit")) + QStringLiteral(" Daderuz");
    QAction* quit = menu->addAction(quitTitle);
    quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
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

} // namespace daderuz::app
