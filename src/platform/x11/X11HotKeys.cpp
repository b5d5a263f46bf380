// Hot keys on X11: passive key grabs on every root window over a connection
// of our own, read by a thread of our own.
//
// A grab matches the modifier state exactly, so each combination is grabbed
// four times: alone, with CapsLock (Lock), with NumLock (whichever modifier
// carries Num_Lock) and with both. All four must succeed, or none is kept.
// Auto-repeat shows as a release and a press with the same time stamp; such a
// press is dropped. The grabbed combinations are noted in GrabbedKeys, so
// that the input listener leaves their keystrokes out of the recording.
#include "platform/HotKeys.h"

#include "base/Log.h"
#include "base/DispatchQueue.h"
#include "base/MainThread.h"
#include "platform/x11/GrabbedKeys.h"
#include "platform/x11/XcbConnection.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace daderuz::platform {

namespace {

constexpr const char* kDomain = "HotKeys";
constexpr uint8_t kBadAccess = 10;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class R>
using ReplyPtr = std::unique_ptr<R, FreeDeleter>;

struct KeySymbolsDeleter {
    void operator()(xcb_key_symbols_t* s) const { xcb_key_symbols_free(s); }
};

// Refuses every registration: there is no X server to grab keys on.
class UnavailableHotKeys final : public HotKeys {
public:
    explicit UnavailableHotKeys(std::string why) : m_why(std::move(why)) {}
    base::Result<int> registerHotKey(const KeyCombination&, Handler) override
    {
        return base::fail(kDomain, kUnavailable, m_why);
    }
    void unregisterHotKey(int) override {}

private:
    std::string m_why;
};

class X11HotKeys final : public HotKeys {
public:
    X11HotKeys(xcb_connection_t* connection, std::string server);
    ~X11HotKeys() override;

    base::Result<int> registerHotKey(const KeyCombination& combination, Handler handler) override;
    void unregisterHotKey(int id) override;

private:
    struct Grab {
        xcb_window_t root;
        xcb_keycode_t keycode;
        uint16_t modifiers; // without the lock variants
    };
    struct Entry {
        std::vector<Grab> grabs;
        std::shared_ptr<Handler> handler;
    };
    // Shared with handler calls queued on the main thread, so that a call
    // queued before unregister or destruction can find out it is stale.
    struct Registry {
        std::mutex mutex;
        std::map<int, Entry> entries; // guarded by mutex
    };

    uint16_t maskFor(unsigned modifiers) const;
    void ungrab(const std::vector<Grab>& grabs);
    void readEvents();
    void onKeyPress(const xcb_key_press_event_t& ev);

    xcb_connection_t* m_connection;
    const std::string m_server; // GrabbedKeys::serverOf
    std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter> m_symbols;
    std::vector<xcb_window_t> m_roots;
    x11::ModifierMap m_modifiers;
    std::shared_ptr<Registry> m_registry = std::make_shared<Registry>();
    int m_nextId = 1; // guarded by m_registry->mutex
    std::map<xcb_keycode_t, xcb_timestamp_t> m_lastRelease; // reader thread only
    int m_wakeFd = -1;
    std::atomic<bool> m_stopping{false};
    std::thread m_reader;
};

X11HotKeys::X11HotKeys(xcb_connection_t* connection, std::string server)
    : m_connection(connection), m_server(std::move(server)), m_symbols(xcb_key_symbols_alloc(connection)),
      m_modifiers(x11::ModifierMap::read(connection))
{
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it))
        m_roots.push_back(it.data->root);
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_reader = std::thread([this] { base::runGuarded([this] { readEvents(); }, "hot key reader"); });
}

X11HotKeys::~X11HotKeys()
{
    {
        std::lock_guard lock(m_registry->mutex);
        m_registry->entries.clear();
    }
    x11::GrabbedKeys::remove(this);
    m_stopping = true;
    const uint64_t one = 1;
    if (m_wakeFd >= 0 && ::write(m_wakeFd, &one, sizeof one) < 0)
        LOGW("Could not wake the hot key reader");
    if (m_reader.joinable())
        m_reader.join();
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
    m_symbols.reset();
    // Closing the connection releases every grab it holds.
    xcb_disconnect(m_connection);
}

uint16_t X11HotKeys::maskFor(unsigned modifiers) const
{
    uint16_t mask = 0;
    if (modifiers & kModShift)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & kModControl)
        mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & kModAlt)
        mask |= m_modifiers.alt;
    if (modifiers & kModSuper)
        mask |= m_modifiers.super;
    return mask;
}

base::Result<int> X11HotKeys::registerHotKey(const KeyCombination& combination, Handler handler)
{
    if (xcb_connection_has_error(m_connection))
        return base::fail(kDomain, kUnavailable, "The connection to the X server is broken");

    std::vector<xcb_keycode_t> keycodes;
    if (ReplyPtr<xcb_keycode_t> list(xcb_key_symbols_get_keycode(m_symbols.get(), combination.keysym)); list)
        for (const xcb_keycode_t* k = list.get(); *k != XCB_NO_SYMBOL; ++k)
            keycodes.push_back(*k);
    if (keycodes.empty())
        return base::fail(kDomain, kUnknownKey, fmt::format("No key on this keyboard gives key symbol 0x{:x}", combination.keysym));

    const uint16_t mask = maskFor(combination.modifiers);
    const std::array<uint16_t, 4> variants{0, XCB_MOD_MASK_LOCK, m_modifiers.numLock,
                                           static_cast<uint16_t>(XCB_MOD_MASK_LOCK | m_modifiers.numLock)};
    std::vector<Grab> grabs;
    std::vector<xcb_void_cookie_t> cookies;
    for (const xcb_window_t root : m_roots)
        for (const xcb_keycode_t code : keycodes) {
            grabs.push_back({root, code, mask});
            for (const uint16_t variant : variants)
                cookies.push_back(xcb_grab_key_checked(m_connection, 1, root, static_cast<uint16_t>(mask | variant),
                                                       code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    bool taken = false;
    int otherError = 0;
    for (const xcb_void_cookie_t cookie : cookies)
        if (ReplyPtr<xcb_generic_error_t> error(xcb_request_check(m_connection, cookie)); error) {
            if (error->error_code == kBadAccess)
                taken = true;
            else
                otherError = error->error_code;
        }
    if (taken || otherError != 0 || xcb_connection_has_error(m_connection)) {
        // Keep none of the variants: an ungrab releases only our own grabs,
        // never the other client's.
        ungrab(grabs);
        if (taken)
            return base::fail(kDomain, kAlreadyTaken, "The key combination is already taken by another application");
        return base::fail(kDomain, kGrabFailed, fmt::format("The X server refused the key grab (error {})", otherError));
    }

    std::lock_guard lock(m_registry->mutex);
    const int id = m_nextId++;
    for (const Grab& g : grabs)
        x11::GrabbedKeys::add(m_server, this, id, g.keycode, g.modifiers);
    m_registry->entries[id] = Entry{std::move(grabs), std::make_shared<Handler>(std::move(handler))};
    return id;
}

void X11HotKeys::unregisterHotKey(int id)
{
    std::vector<Grab> grabs;
    {
        std::lock_guard lock(m_registry->mutex);
        const auto it = m_registry->entries.find(id);
        if (it == m_registry->entries.end())
            return;
        grabs = std::move(it->second.grabs);
        m_registry->entries.erase(it);
    }
    x11::GrabbedKeys::remove(this, id);
    ungrab(grabs);
}

void X11HotKeys::ungrab(const std::vector<Grab>& grabs)
{
    const std::array<uint16_t, 4> variants{0, XCB_MOD_MASK_LOCK, m_modifiers.numLock,
                                           static_cast<uint16_t>(XCB_MOD_MASK_LOCK | m_modifiers.numLock)};
    for (const Grab& g : grabs)
        for (const uint16_t variant : variants)
            xcb_ungrab_key(m_connection, g.keycode, g.root, static_cast<uint16_t>(g.modifiers | variant));
    xcb_flush(m_connection);
}

void X11HotKeys::readEvents()
{
    std::array<pollfd, 2> fds{pollfd{xcb_get_file_descriptor(m_connection), POLLIN, 0}, pollfd{m_wakeFd, POLLIN, 0}};
    while (!m_stopping) {
        while (xcb_generic_event_t* raw = xcb_poll_for_event(m_connection)) {
            ReplyPtr<xcb_generic_event_t> event(raw);
            switch (event->response_type & 0x7f) {
            case XCB_KEY_PRESS:
                onKeyPress(*reinterpret_cast<const xcb_key_press_event_t*>(event.get()));
                break;
            case XCB_KEY_RELEASE: {
                const auto* release = reinterpret_cast<const xcb_key_release_event_t*>(event.get());
                m_lastRelease[release->detail] = release->time;
                break;
            }
            default:
                break;
            }
        }
        if (xcb_connection_has_error(m_connection)) {
            LOGW("The hot key connection to the X server broke; global shortcuts stop working");
            return;
        }
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            LOGW("Waiting for hot key events failed (errno {})", errno);
            return;
        }
    }
}

void X11HotKeys::onKeyPress(const xcb_key_press_event_t& ev)
{
    if (const auto it = m_lastRelease.find(ev.detail); it != m_lastRelease.end() && it->second == ev.time)
        return; // auto-repeat
    const uint16_t relevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_2 |
                              XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;
    const auto state = static_cast<uint16_t>(ev.state & relevant & ~m_modifiers.numLock);

    std::lock_guard lock(m_registry->mutex);
    for (const auto& [id, entry] : m_registry->entries)
        for (const Grab& g : entry.grabs)
            if (g.root == ev.root && g.keycode == ev.detail && g.modifiers == state) {
                std::weak_ptr<Registry> registry = m_registry;
                base::runOnMain([registry, id = id, handler = entry.handler] {
                    const auto alive = registry.lock();
                    if (!alive)
                        return;
                    {
                        std::lock_guard inner(alive->mutex);
                        if (!alive->entries.contains(id))
                            return;
                    }
                    (*handler)();
                });
                return;
            }
}

} // namespace

std::unique_ptr<HotKeys> makeHotKeys(const std::string& displayName)
{
    x11::keepALostServerFromEndingTheProcess();
    xcb_connection_t* connection = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return std::make_unique<UnavailableHotKeys>("No X server answers, so no global shortcut can be registered");
    }
    return std::make_unique<X11HotKeys>(connection, x11::GrabbedKeys::serverOf(displayName));
}

} // namespace daderuz::platform
