#include "platform/x11/GrabbedKeys.h"

#include "platform/x11/XcbConnection.h"

#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace daderuz::platform::x11 {

namespace {

constexpr uint32_t kXkNumLock = 0xff7f;
constexpr uint32_t kXkAltL = 0xffe9;
constexpr uint32_t kXkAltR = 0xffea;
constexpr uint32_t kXkSuperL = 0xffeb;
constexpr uint32_t kXkSuperR = 0xffec;

struct KeySymbolsDeleter {
    void operator()(xcb_key_symbols_t* s) const { xcb_key_symbols_free(s); }
};

struct Grab {
    std::string server;
    const void* owner;
    int id;
    xcb_keycode_t keycode;
    uint16_t modifiers;
};

struct Table {
    std::mutex mutex;
    std::vector<Grab> grabs; // guarded by mutex
};

Table& table()
{
    static Table* t = new Table; // outlives every hot key and listener
    return *t;
}

} // namespace

ModifierMap ModifierMap::read(xcb_connection_t* connection)
{
    ModifierMap map;
    ReplyPtr<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!reply)
        return map;
    std::unique_ptr<xcb_key_symbols_t, KeySymbolsDeleter> symbols(xcb_key_symbols_alloc(connection));
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    bool haveAlt = false;
    bool haveSuper = false;
    for (int mod = 0; mod < 8; ++mod) { // Shift, Lock, Control, Mod1...Mod5
        const auto mask = static_cast<uint16_t>(1u << mod);
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t code = codes[mod * perModifier + i];
            if (code == 0)
                continue;
            map.ofKey[code] |= mask;
            if (mod < 3 || !symbols)
                continue;
            for (int col = 0; col < 4; ++col) {
                const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols.get(), code, col);
                if (sym == kXkNumLock)
                    map.numLock = mask;
                else if ((sym == kXkAltL || sym == kXkAltR) && !haveAlt) {
                    map.alt = mask;
                    haveAlt = true;
                } else if ((sym == kXkSuperL || sym == kXkSuperR) && !haveSuper) {
                    map.super = mask;
                    haveSuper = true;
                }
            }
        }
    }
    return map;
}

std::string GrabbedKeys::serverOf(const std::string& displayName)
{
    char* host = nullptr;
    int display = 0;
    if (xcb_parse_display(displayName.empty() ? nullptr : displayName.c_str(), &host, &display, nullptr) == 0)
        return {};
    std::string server = std::string(host ? host : "") + ':' + std::to_string(display);
    std::free(host);
    return server;
}

void GrabbedKeys::add(const std::string& server, const void* owner, int id, xcb_keycode_t keycode, uint16_t modifiers)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.grabs.push_back({server, owner, id, keycode, modifiers});
}

void GrabbedKeys::remove(const void* owner, int id)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    std::erase_if(t.grabs, [&](const Grab& g) { return g.owner == owner && (id < 0 || g.id == id); });
}

bool GrabbedKeys::contains(const std::string& server, uint32_t keycode, uint16_t modifiers)
{
    Table& t = table();
    std::lock_guard lock(t.mutex);
    for (const Grab& g : t.grabs)
        if (g.keycode == keycode && g.modifiers == modifiers && g.server == server)
            return true;
    return false;
}

} // namespace daderuz::platform::x11
