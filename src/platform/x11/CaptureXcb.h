// Small owners for xcb handles used by the capture backend: every reply is
// freed and the connection closed by the object that received it.
#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

namespace daderuz::platform::x11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class R>
using ReplyPtr = std::unique_ptr<R, FreeDeleter>;

struct ConnectionDeleter {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};
using ConnectionPtr = std::unique_ptr<xcb_connection_t, ConnectionDeleter>;

// Connects to `displayName` ("" = $DISPLAY). Null, with `error` set, on failure.
ConnectionPtr connectDisplay(const std::string& displayName, int* screenNumber, std::string* error);

// The screen of the connection with the given number, or null.
xcb_screen_t* screenOf(xcb_connection_t* c, int screenNumber);

// The atom of a name (created when missing); XCB_ATOM_NONE on failure.
xcb_atom_t internAtom(xcb_connection_t* c, std::string_view name);

// Bits per pixel of images of the given depth, 0 when the server has none.
int bitsPerPixel(xcb_connection_t* c, uint8_t depth);

// The visual of the screen with the given id, or null.
xcb_visualtype_t* findVisual(xcb_screen_t* screen, xcb_visualid_t id);

} // namespace daderuz::platform::x11
