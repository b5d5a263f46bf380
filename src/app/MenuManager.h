// The status item (tray icon) and its menu: the application's permanent way
// in, since it keeps running without windows.
//
// setupApplicationMenu() builds the item once; later calls do nothing. A
// primary click on the item runs the open-app handler (the application's
// "reopen": bring the first window forward, or run the start-up routing);
// its menu, opened with the secondary button, holds the quit entry (the text
// of "quit" followed by " Daderuz"), rebuilt in the new language when the
// interface language changes.
//
// Where no tray host runs, the item waits for one to appear.
//
// Main thread only.
#pragma once

#include "base/NotificationCenter.h"

#include <QObject>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace daderuz::app {

class MenuManager : public QObject {
    Q_OBJECT

public:
    static MenuManager& shared();

    MenuManager();
    ~MenuManager() override;

    void setupApplicationMenu();
    void setupStatusBarIcon();

    [[nodiscard]] QSystemTrayIcon* statusItem() const { return m_statusItem; }
    [[nodiscard]] bool isInitialized() const { return m_isInitialized; }

    void setOpenAppHandler(std::function<void()> handler) { m_openApp = std::move(handler); }
    // The status item's own action (its primary click).
    void handleOpenApp();

private:
    QSystemTrayIcon* m_statusItem = nullptr;
    std::unique_ptr<QMenu> m_menu;
    bool m_isInitialized = false;
    std::function<void()> m_openApp;
    base::NotificationCenter::Token m_languageObserver;
};

} // namespace daderuz::app
