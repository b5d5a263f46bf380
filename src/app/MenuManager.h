// The status item (tray icon) and its menu: the application's permanent way
// in, since it keeps running without windows and has no main menu.
//
// setupApplicationMenu() builds the item once; later calls do nothing. A
// primary click on the item runs the open-app handler (the application's
// "reopen": bring the first window forward, or run the start-up routing). Its
// menu, opened with the secondary button, holds in this order: start
// recording (the start-up routing), open project (a file dialog for a
// ".vorx"), settings..., check for updates..., about Daderuz (the one
// settings window for both), quit Daderuz. The menu is rebuilt in the new
// language when the interface language changes; the item stays the same.
//
// Where no tray host runs, the item waits for one to appear.
//
// The item's balloon tells the user what belongs to no window
// (UserMessage.h): a message shown while the balloon of earlier ones is still
// pending (shown and neither clicked nor timed out) is added to it, so that
// the balloon names every one of them, not the last alone.
//
// Main thread only.
#pragma once

#include "base/NotificationCenter.h"

#include <QFileDialog>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace daderuz::app {

class MenuManager : public QObject {
    Q_OBJECT

public:
    // The menu entries with a handler of their own (raw value = the name).
    enum class MenuItemIdentifier { about, openFile, checkForUpdates, preferences, quit, startRecording };
    [[nodiscard]] static QString rawValue(MenuItemIdentifier identifier);
    [[nodiscard]] static std::optional<MenuItemIdentifier> fromRawValue(const QString& raw);

    static MenuManager& shared();

    MenuManager();
    ~MenuManager() override;

    void setupApplicationMenu();
    void setupStatusBarIcon();
    // The status item's picture and its accessible description (shown as
    // its tooltip).
    static constexpr const char* kStatusItemSymbol = "record.circle";
    static constexpr const char* kStatusItemDescription = "Record";
    [[nodiscard]] static QIcon statusItemIcon();

    [[nodiscard]] QSystemTrayIcon* statusItem() const { return m_statusItem; }
    // True when a tray shows the status item, so that its balloon is seen.
    [[nodiscard]] bool showsStatusItem() const;
    // How long a balloon stands.
    static constexpr int kBalloonMs = 10000;
    // Shows `text` in the item's balloon, with the messages of `title` still
    // pending there; false (nothing shown) where no tray shows the item.
    bool showInBalloon(const QString& title, const QString& text, bool warning);
    [[nodiscard]] bool isInitialized() const { return m_isInitialized; }
    // The entries of the current menu that have a handler (not quit).
    [[nodiscard]] const std::map<MenuItemIdentifier, QAction*>& menuItems() const { return m_menuItems; }

    void setOpenAppHandler(std::function<void()> handler) { m_openApp = std::move(handler); }
    // The status item's own action (its primary click).
    void handleOpenApp();

    void handleStartRecordingAction();
    void handleOpenFileAction();
    void handlePreferencesAction();
    void handleCheckForUpdatesAction();
    void handleAboutAction();

    // The open panel while it is shown (null otherwise).
    [[nodiscard]] QFileDialog* openPanel() const { return m_openPanel; }
    // Opens a project archive in a new project folder and its editor, the
    // unpacking off the main thread (ArchiveOpening); returns at once.
    void openArchive(const std::filesystem::path& archive);
    // Where the open panel starts: the user's videos folder, else the home folder.
    [[nodiscard]] static QString openPanelFolder();

    // Wires the update flow to the application: its window and the recording
    // test. Called once at start-up.
    static void connectUpdateFlow();

private:
    QSystemTrayIcon* m_statusItem = nullptr;
    std::unique_ptr<QMenu> m_menu;
    bool m_isInitialized = false;
    std::map<MenuItemIdentifier, QAction*> m_menuItems;
    std::function<void()> m_openApp;
    QPointer<QFileDialog> m_openPanel;
    // The balloon's pending messages (its title, its paragraphs), until it
    // is clicked or its time is up.
    QString m_balloonTitle;
    QStringList m_balloonLines;
    bool m_balloonWarns = false;
    QTimer* m_balloonTime = nullptr;
    base::NotificationCenter::Token m_languageObserver;
};

} // namespace daderuz::app
