// The global shortcut facility: named shortcuts that the user assigns, kept
// in the settings and registered as system-wide hot keys.
//
// A shortcut is stored under kStoragePrefix followed by its name ("stop",
// "pauseResume", "cancel") as the JSON text {"carbonKeyCode":…,
// "carbonModifiers":…}. None has a default. Handlers are added for a name
// whether or not a shortcut is stored for it; the hot key of a stored
// shortcut is registered once the name has a handler, and each press runs the
// name's handlers, in the order added, on the main thread.
//
// A shortcut that cannot be registered (another application holds the
// combination, the key is missing, no X server) is reported: a warning is
// logged and the call returns the error; the stored value stays and the
// application goes on without that hot key.
//
// Main thread only.
#pragma once

#include "base/Result.h"
#include "base/UserDefaults.h"
#include "platform/HotKeys.h"
#include "shell/Shortcut.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace daderuz::shell {

class GlobalShortcuts {
public:
    static constexpr const char* kStoragePrefix = "shortcut_";

    // The application's facility: standard settings, hot keys on $DISPLAY.
    static GlobalShortcuts& shared();

    GlobalShortcuts(base::UserDefaults& defaults, std::unique_ptr<platform::HotKeys> hotKeys);
    ~GlobalShortcuts();
    GlobalShortcuts(const GlobalShortcuts&) = delete;
    GlobalShortcuts& operator=(const GlobalShortcuts&) = delete;

    // Adds a key-down handler for `name`; registers its stored shortcut when
    // that is not registered yet. The result tells whether the name's hot key
    // is in place (success too when no shortcut is stored).
    base::VoidResult onKeyDown(const QString& name, std::function<void()> handler);

    // The stored shortcut of `name`; none when unset or unreadable.
    [[nodiscard]] std::optional<Shortcut> shortcut(const QString& name) const;

    // Stores (or, with none, removes) the shortcut of `name` and registers it
    // in place of the old one when the name has handlers.
    base::VoidResult setShortcut(const QString& name, const std::optional<Shortcut>& shortcut);

private:
    base::VoidResult registerStored(const QString& name);
    void fire(const QString& name);

    base::UserDefaults& m_defaults;
    std::unique_ptr<platform::HotKeys> m_hotKeys;
    std::map<QString, std::vector<std::function<void()>>> m_handlers;
    std::map<QString, int> m_registered; // name -> hot key id
};

} // namespace daderuz::shell
