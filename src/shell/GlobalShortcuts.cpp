/*
 * Keeps named global shortcuts across user defaults, handlers and system hot keys. Each
 * combination is stored as JSON in user defaults under a prefixed key, handlers are kept per name,
 * and m_registered holds the hot-key id of each registered name. A name is registered only once it
 * has both a handler and a stored shortcut. setShortcut() drops the old registration before
 * storing and registering again, and fire() runs every handler of the name whose hot key was
 * pressed.
 */
#include "shell/GlobalShortcuts.h"

#include "base/DispatchQueue.h"
#include "base/Log.h"

namespace daderuz::shell {

namespace {

QString storageKey(const QString& name) { return QString::fromLatin1(GlobalShortcuts::kStoragePrefix) + name; }

} // namespace

GlobalShortcuts& GlobalShortcuts::shared()
{
    // The shared instance is allocated on the heap and never deleted, so its destructor does not
    // run for it.
    static GlobalShortcuts* facility = new GlobalShortcuts(base::UserDefaults::standard(), platform::makeHotKeys());
    return *facility;
}

GlobalShortcuts::GlobalShortcuts(base::UserDefaults& defaults, std::unique_ptr<platform::HotKeys> hotKeys)
    : m_defaults(defaults), m_hotKeys(std::move(hotKeys))
{
}

GlobalShortcuts::~GlobalShortcuts()
{
    for (const auto& [name, id] : m_registered)
        m_hotKeys->unregisterHotKey(id);
}

base::VoidResult GlobalShortcuts::onKeyDown(const QString& name, std::function<void()> handler)
{
    // Handlers accumulate per name; adding one to a name already registered does not register it a
    // second time.
    m_handlers[name].push_back(std::move(handler));
    if (m_registered.contains(name))
        return {};
    return registerStored(name);
}

std::optional<Shortcut> GlobalShortcuts::shortcut(const QString& name) const
{
    const QVariant stored = m_defaults.value(storageKey(name));
    // A missing key yields none. An unreadable value is logged and yields the failed parse.
    if (!stored.isValid())
        return std::nullopt;
    auto parsed = Shortcut::fromJson(stored.toString().toUtf8());
    if (!parsed)
        LOGW("The stored global shortcut \"{}\" is unreadable and is ignored", name.toStdString());
    return parsed;
}

base::VoidResult GlobalShortcuts::setShortcut(const QString& name, const std::optional<Shortcut>& shortcut)
{
    // The old hot key is released before the new one is registered, so the two never both hold the
    // combination.
    if (const auto it = m_registered.find(name); it != m_registered.end()) {
        m_hotKeys->unregisterHotKey(it->second);
        m_registered.erase(it);
    }
    if (shortcut)
        m_defaults.setValue(storageKey(name), QString::fromUtf8(shortcut->toJson()));
    else
        m_defaults.remove(storageKey(name));
    // Without a handler the shortcut is only stored; a later onKeyDown registers it.
    if (!m_handlers.contains(name))
        return {};
    return registerStored(name);
}

base::VoidResult GlobalShortcuts::registerStored(const QString& name)
{
    const auto stored = shortcut(name);
    // A name with no stored shortcut counts as success and stays unregistered.
    if (!stored)
        return {};
    const auto combination = stored->keyCombination();
    if (!combination) {
        LOGW("The global shortcut \"{}\" names a key this keyboard table does not know (code {}, modifiers {})",
             name.toStdString(), stored->carbonKeyCode, stored->carbonModifiers);
        return base::fail("GlobalShortcuts", 1, "Unknown key in the stored shortcut");
    }
    // The callback captures the name by value, so it still fires for that name if the caller's
    // string changes.
    auto id = m_hotKeys->registerHotKey(*combination, [this, name] { fire(name); });
    if (!id) {
        LOGW("The global shortcut \"{}\" cannot be registered: {}", name.toStdString(), id.error().message);
        return std::unexpected(id.error());
    }
    // The id is recorded only after a successful registration, so a failure leaves the name
    // unregistered.
    m_registered[name] = *id;
    return {};
}

void GlobalShortcuts::fire(const QString& name)
{
    const auto it = m_handlers.find(name);
    if (it == m_handlers.end())
        return;
    // Iterating over a copy keeps the loop valid even if a handler adds handlers to this map.
    // Handlers added during the loop run from the next press on.
    const auto handlers = it->second; // a handler may add handlers
    for (const auto& handler : handlers)
        base::runGuarded(handler, "global shortcut handler");
}

} // namespace daderuz::shell
